#include "xlsx_writer.h"

#include "app_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <algorithm>
#include <vector>

#ifndef KELMO_MODULE_DIR
#define KELMO_MODULE_DIR ""
#endif

namespace xlsx {

namespace {

using WriteFn = int (*)(const char*, const char*, const char*, const char* const*, int, int, char*, int);

// The module's entry point, resolved once.
WriteFn entryPoint()
{
    static WriteFn fn = [] () -> WriteFn {
        // Next to the program, in its modules folder, or in the build's modules folder.
        const QString app = QCoreApplication::applicationDirPath();
        QStringList places{app + QStringLiteral("/modules"), app + QStringLiteral("/../lib/kelmo"), app};
        if (!QString::fromUtf8(KELMO_MODULE_DIR).isEmpty())
            places << QString::fromUtf8(KELMO_MODULE_DIR);
        for (const QString& dir : places) {
            const QString file = QDir(dir).filePath(QStringLiteral("libkelmo_xlsx.so"));
            if (!QFileInfo::exists(file))
                continue;
            QLibrary library(file);
            if (auto f = reinterpret_cast<WriteFn>(library.resolve("kelmo_xlsx_write")))
                return f;  // the library stays loaded for the rest of the run
        }
        return nullptr;
    }();
    return fn;
}

} // namespace

bool isAvailable()
{
    return entryPoint() != nullptr;
}

void writeSheet(const QString& path, const QString& sheetName, const QList<QStringList>& rows)
{
    WriteFn write = entryPoint();
    if (!write)
        throw AppError(QStringLiteral("XLSX writer haipatikani"));
    int columns = 0;
    for (const QStringList& row : rows)
        columns = std::max(columns, int(row.size()));
    std::vector<QByteArray> texts;
    texts.reserve(std::size_t(rows.size()) * std::size_t(columns));
    for (const QStringList& row : rows)
        for (int c = 0; c < columns; ++c)
            texts.push_back(c < row.size() ? row[c].toUtf8() : QByteArray());
    // Every cell of a row is written, an empty text as an empty text cell; only the cells past
    // the end of a shorter row are left out.
    std::vector<const char*> cells;
    cells.reserve(texts.size());
    for (const QStringList& row : rows)
        for (int c = 0; c < columns; ++c)
            cells.push_back(c < row.size() ? texts[cells.size()].constData() : nullptr);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray workDir = QFile::encodeName(QFileInfo(path).absolutePath());
    const QByteArray sheet = sheetName.toUtf8();
    char error[256] = {0};
    const int code = write(file.constData(), workDir.constData(), sheet.constData(), cells.data(), int(rows.size()), columns,
                           error, int(sizeof error));
    if (code != 0)
        throw AppError(QStringLiteral("XLSX haikuandikwa: ") + QString::fromUtf8(error));
}

} // namespace xlsx
