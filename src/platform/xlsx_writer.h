#pragma once
// An XLSX workbook writer: one named sheet of text cells written to a file. The writer
// (libxlsxwriter) lives in a module of our own that is loaded on first use; when it cannot be
// loaded the write fails with "XLSX writer haipatikani". Synchronous: a few thousand rows take
// a fraction of a second.
#include <QList>
#include <QString>
#include <QStringList>

namespace xlsx {

// Writes the rows (the first is usually the header row) to `path` as the workbook's only
// sheet. Every cell of a row is a text cell, an empty text an empty one (a row shorter than the
// longest leaves the rest of its cells out). Throws AppError when the module is missing or
// the write fails.
void writeSheet(const QString& path, const QString& sheetName, const QList<QStringList>& rows);

// Whether the writer module can be loaded.
bool isAvailable();

} // namespace xlsx
