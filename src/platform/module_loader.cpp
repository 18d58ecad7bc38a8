#include "module_loader.h"

#include "app_error.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <memory>

ModuleMissingError::ModuleMissingError(const QString& module, const QString& message)
    : PlatformError(message), m_module(module)
{
}

QString ModuleMissingError::displayText() const
{
    return QStringLiteral("Sehemu ya programu (%1) haipo: sakinisha Kelmo upya (reinstall Kelmo).").arg(m_module);
}

namespace module_loader {

namespace {
QString& moduleFolderForTesting()
{
    static QString folder;
    return folder;
}

QHash<QString, std::shared_ptr<QLibrary>>& loaded()
{
    static QHash<QString, std::shared_ptr<QLibrary>> libraries;
    return libraries;
}

// The modules already reported missing, so that a program that asks again (every request
// asks for the network module) says it once.
QSet<QString>& reportedMissing()
{
    static QSet<QString> names;
    return names;
}

// Modules may be loaded from a worker thread (the face model is set up off the window's
// thread), so the tables above are used under this lock. It is not held while a module loads,
// which can take long: a module loaded twice at once is the same library, and the first one
// entered in the table is kept.
QMutex& loadedLock()
{
    static QMutex lock;
    return lock;
}

// The places a program takes its modules and shipped files from.
struct Places {
    QString modules;
    QString data;          // installed: the data folder
    QString source;        // build tree: the source tree
    bool buildTree = false;
};

// The marker beside a program in a build tree; an installed program has none, and is never
// pointed anywhere else: the marker is read from the program's own folder only, which whoever
// could write could replace the program as well.
Places placesFor(const QString& programFolder)
{
    Places places;
    QFile marker(QDir(programFolder).filePath(QLatin1String(kBuildTreeMarker)));
    if (marker.open(QIODevice::ReadOnly)) {
        places.buildTree = true;
        for (const QByteArray& raw : marker.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = line.left(equals).trimmed();
            const QString value = line.mid(equals + 1).trimmed();
            if (key == QLatin1String("modules"))
                places.modules = value;
            else if (key == QLatin1String("source"))
                places.source = value;
        }
        return places;
    }
    places.modules = QDir::cleanPath(programFolder + QStringLiteral("/../lib/kelmo"));
    places.data = QDir::cleanPath(programFolder + QStringLiteral("/../share/kelmo"));
    return places;
}
} // namespace

QString moduleFolder(const QString& programFolder)
{
    return placesFor(programFolder).modules;
}

namespace {
// The file of the module `name` in `folder`, or empty.
QString moduleFileIn(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return {};
    for (const QString& file : {name + QStringLiteral(".so"), QStringLiteral("lib") + name + QStringLiteral(".so")}) {
        const QString path = QDir(folder).filePath(file);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}
} // namespace

QString modulePath(const QString& name, const QString& programFolder)
{
    return moduleFileIn(moduleFolder(programFolder), name);
}

QFunctionPointer resolve(const QString& name, const char* symbol)
{
    std::shared_ptr<QLibrary> library;
    {
        QMutexLocker locker(&loadedLock());
        library = loaded().value(name);
    }
    if (!library) {
        const QString folder = moduleFolderForTesting().isEmpty() ? moduleFolder(QCoreApplication::applicationDirPath())
                                                                  : moduleFolderForTesting();
        const QString path = moduleFileIn(folder, name);
        QString error;
        if (path.isEmpty()) {
            error = QStringLiteral("not found in ") + folder;
        } else {
            auto candidate = std::make_shared<QLibrary>(path);
            if (candidate->load())
                library = candidate;
            else
                error = candidate->errorString();
        }
        if (!library) {
            const QString message = name + QStringLiteral(" is not available: ") + error;
            bool first = false;
            {
                QMutexLocker locker(&loadedLock());
                if (!reportedMissing().contains(name)) {
                    reportedMissing().insert(name);
                    first = true;
                }
            }
            if (first)
                qWarning().noquote() << message;
            throw ModuleMissingError(name, message);
        }
        QMutexLocker locker(&loadedLock());
        if (std::shared_ptr<QLibrary> first = loaded().value(name))
            library = first;
        else
            loaded().insert(name, library);
    }
    QFunctionPointer function = library->resolve(symbol);
    if (!function)
        throw ModuleMissingError(name, name + QStringLiteral(" is not available: ") + library->errorString());
    return function;
}

QString shippedFile(const QString& relativePath)
{
    return shippedFile(relativePath, QCoreApplication::applicationDirPath());
}

QString shippedFile(const QString& relativePath, const QString& programFolder)
{
    const Places places = placesFor(programFolder);
    QString path;
    if (places.buildTree) {
        if (!places.source.isEmpty())
            path = QDir(places.source).filePath(relativePath);
    } else {
        // Installed, the files of assets/ sit in the data folder, without the "assets/" part.
        static const QString assets = QStringLiteral("assets/");
        if (relativePath.startsWith(assets))
            path = QDir(places.data).filePath(relativePath.mid(assets.size()));
    }
    return !path.isEmpty() && QFileInfo(path).isFile() ? QDir::cleanPath(path) : QString();
}

void setModuleFolderForTesting(const QString& folder)
{
    moduleFolderForTesting() = folder;
}

bool isLoaded(const QString& name)
{
    QMutexLocker locker(&loadedLock());
    return loaded().contains(name);
}

} // namespace module_loader
