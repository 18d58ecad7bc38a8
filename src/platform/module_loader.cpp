#include "module_loader.h"

#include "app_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <memory>

#ifndef KELMO_MODULE_DIR
#define KELMO_MODULE_DIR ""
#endif
#ifndef KELMO_SOURCE_DIR
#define KELMO_SOURCE_DIR ""
#endif

namespace module_loader {

namespace {
QHash<QString, std::shared_ptr<QLibrary>>& loaded()
{
    static QHash<QString, std::shared_ptr<QLibrary>> libraries;
    return libraries;
}

// Modules may be loaded from a worker thread (the face model is set up off the window's
// thread), so the table of loaded modules is used under this lock. It is not held while a
// module loads, which can take long: a module loaded twice at once is the same library, and
// the first one entered in the table is kept.
QMutex& loadedLock()
{
    static QMutex lock;
    return lock;
}
} // namespace

QFunctionPointer resolve(const QString& name, const char* symbol)
{
    std::shared_ptr<QLibrary> library;
    {
        QMutexLocker locker(&loadedLock());
        library = loaded().value(name);
    }
    if (!library) {
        const QString appDir = QCoreApplication::applicationDirPath();
        // Installed, the modules sit in the program's own library folder beside bin/.
        QStringList folders{appDir + QStringLiteral("/modules"), appDir, appDir + QStringLiteral("/../lib/kelmo")};
        if (const QString built = QStringLiteral(KELMO_MODULE_DIR); !built.isEmpty())
            folders << built;
        QString lastError = QStringLiteral("not found");
        for (const QString& folder : folders) {
            auto candidate = std::make_shared<QLibrary>(QDir(folder).filePath(name));
            if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("lib") + name + QStringLiteral(".so")))
                && !QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral(".so"))))
                continue;
            candidate->setFileName(QDir(folder).filePath(name));
            if (candidate->load()) {
                library = candidate;
                break;
            }
            lastError = candidate->errorString();
        }
        if (!library)
            throw AppError(name + QStringLiteral(" is not available: ") + lastError);
        QMutexLocker locker(&loadedLock());
        if (std::shared_ptr<QLibrary> first = loaded().value(name))
            library = first;
        else
            loaded().insert(name, library);
    }
    QFunctionPointer function = library->resolve(symbol);
    if (!function)
        throw AppError(name + QStringLiteral(" is not available: ") + library->errorString());
    return function;
}

QString shippedFile(const QString& relativePath)
{
    return shippedFile(relativePath, QCoreApplication::applicationDirPath());
}

QString shippedFile(const QString& relativePath, const QString& appDir)
{
    QStringList candidates{QDir(appDir).filePath(relativePath), QDir(appDir + QStringLiteral("/..")).filePath(relativePath)};
    // Installed, the files of assets/ sit in the program's data folder beside bin/.
    static const QString assets = QStringLiteral("assets/");
    if (relativePath.startsWith(assets))
        candidates << QDir(appDir + QStringLiteral("/../share/kelmo")).filePath(relativePath.mid(assets.size()));
    if (const QString source = QStringLiteral(KELMO_SOURCE_DIR); !source.isEmpty())
        candidates << QDir(source).filePath(relativePath);
    for (const QString& path : std::as_const(candidates)) {
        if (QFileInfo(path).isFile())
            return QDir::cleanPath(path);
    }
    return {};
}

bool isLoaded(const QString& name)
{
    QMutexLocker locker(&loadedLock());
    return loaded().contains(name);
}

} // namespace module_loader
