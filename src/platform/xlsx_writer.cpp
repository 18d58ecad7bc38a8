#include "xlsx_writer.h"

#include "app_error.h"
#include "module_loader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace xlsx {

namespace {

using WriteFn = int (*)(const char*, const char*, const char*, const char* const*, int, int, char*, int);

// The module's entry point, resolved once.
WriteFn entryPoint()
{
    static WriteFn fn = []() -> WriteFn {
        try {
            // The library stays loaded for the rest of the run.
            return reinterpret_cast<WriteFn>(module_loader::resolve(QStringLiteral("kelmo_xlsx"), "kelmo_xlsx_write"));
        } catch (const AppError&) {
            return nullptr;
        }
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
