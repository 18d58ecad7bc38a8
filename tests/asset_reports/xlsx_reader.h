/*
 * Turns the bytes of a workbook into a plain value that a test can compare with. read loads the
 * file and passes its bytes to readBytes, which unpacks the container into a hash of parts and
 * then parses the sheet names, the shared strings and the first sheet. The shared strings have to
 * be complete before the cells are read, because a cell of type "s" holds an index into them. A
 * file that cannot be opened, or bytes without a workbook part, give a Workbook with valid still
 * false. Nothing is kept between calls.
 */
#pragma once
// Reads an XLSX workbook back in a test: the zip container through its central directory
// (stored or deflated entries, inflated with zlib), then the sheet names, the shared strings
// and the cells of a sheet as texts by row and column.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <zlib.h>

namespace xlsx_reader {

// Little-endian read; the caller makes sure that at + 3 lies inside the array. The cast to quint8
// comes first because char may be signed, and a byte such as 0x80 would otherwise spread its sign
// over the higher bits.
inline quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
           | quint32(quint8(b[at + 3])) << 24;
}
inline quint16 le16(const QByteArray& b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// Every entry of the zip by name; empty when it is not a zip.
inline QHash<QString, QByteArray> unzip(const QByteArray& zip)
{
    QHash<QString, QByteArray> out;
    // Searched from the back because an archive comment may follow the end record, so its place is
    // not fixed. The record itself takes 22 bytes.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return out;
    const int entries = le16(zip, end + 10);
    qsizetype at = le32(zip, end + 16);
    for (int i = 0; i < entries && at + 46 <= zip.size(); ++i) {
        if (le32(zip, at) != 0x02014b50)
            break;
        const int method = le16(zip, at + 10);
        // Both sizes come from the central directory, since a local header may hold zeros when the
        // sizes were written after the data.
        const quint32 compressed = le32(zip, at + 20);
        const quint32 size = le32(zip, at + 24);
        const int nameLength = le16(zip, at + 28);
        const int extraLength = le16(zip, at + 30);
        const int commentLength = le16(zip, at + 32);
        const quint32 local = le32(zip, at + 42);
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        // Moves on before the entry is unpacked, so that a continue below cannot read the same
        // header again.
        at += 46 + nameLength + extraLength + commentLength;
        // The local header has its own name and extra lengths, and the extra field may differ from
        // the central one. With local 100, a name of 15 and no extra field, the data starts at
        // 145.
        const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        const QByteArray raw = zip.mid(data, compressed);
        if (method == 0) {
            out.insert(name, raw);
            continue;
        }
        QByteArray inflated(qsizetype(size), '\0');
        z_stream s{};
        // Negative window bits tell zlib to expect raw deflate data without its own header and
        // checksum, which is how zip stores it.
        if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
            continue;
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        s.avail_in = uInt(raw.size());
        s.next_out = reinterpret_cast<Bytef*>(inflated.data());
        s.avail_out = uInt(inflated.size());
        // One call has to finish the stream within the size the directory gave; an entry that does
        // not reach its end is left out of the result.
        const int result = inflate(&s, Z_FINISH);
        inflateEnd(&s);
        if (result == Z_STREAM_END)
            out.insert(name, inflated);
    }
    return out;
}

struct Workbook {
    QStringList sheetNames;
    // Cells of the first sheet: row (from 1) -> column (from 1) -> text; absent cells are empty.
    QMap<int, QMap<int, QString>> cells;
    // Cell types seen ("s" shared string, "inlineStr", "n" ...).
    QStringList cellTypes;
    bool valid = false;

    QString cell(int row, int column) const { return cells.value(row).value(column); }
    // Whether the sheet holds a cell there (an empty text cell included).
    bool has(int row, int column) const { return cells.value(row).contains(column); }
    // The highest row number, not how many rows hold cells: cells in rows 1 and 5 alone give 5.
    int rowCount() const { return cells.isEmpty() ? 0 : cells.lastKey(); }
    QStringList row(int row, int columns) const
    {
        QStringList out;
        for (int c = 1; c <= columns; ++c)
            out << cell(row, c);
        return out;
    }
};

// Letters count in base 26 without a zero: "AB12" gives 1 * 26 + 2 = 28 and stops at the digit. A
// reference without leading letters gives 0.
inline int columnNumber(const QString& reference)
{
    int n = 0;
    for (QChar c : reference) {
        if (!c.isLetter())
            break;
        n = n * 26 + (c.toUpper().unicode() - 'A' + 1);
    }
    return n;
}

inline Workbook readBytes(const QByteArray& bytes)
{
    Workbook book;
    const QHash<QString, QByteArray> parts = unzip(bytes);
    if (!parts.contains(QStringLiteral("xl/workbook.xml")))
        return book;
    {
        QXmlStreamReader xml(parts.value(QStringLiteral("xl/workbook.xml")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet"))
                book.sheetNames << xml.attributes().value(QStringLiteral("name")).toString();
        }
    }
    QStringList shared;
    {
        QXmlStreamReader xml(parts.value(QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        bool inSi = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("t") && inSi) {
                // Appended, because formatted text splits one shared string into several runs.
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                shared << current;
                inSi = false;
            }
        }
    }
    QXmlStreamReader xml(parts.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    int row = 0;
    int column = 0;
    QString type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("c")) {
            const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
            column = columnNumber(ref);
            // For "AB12" the first digit is at index 2, so "12" is left and the row is 12. Row,
            // column and type then hold for the value elements that follow, up to the next cell.
            row = ref.mid(ref.indexOf(QRegularExpression(QStringLiteral("[0-9]")))).toInt();
            type = xml.attributes().value(QStringLiteral("t")).toString();
            book.cellTypes << type;
        } else if (xml.name() == QLatin1String("v")) {
            const QString v = xml.readElementText();
            // An index outside the shared strings gives an empty text. Other values stay as
            // written in the XML, numbers included.
            book.cells[row][column] = type == QLatin1String("s") ? shared.value(v.toInt()) : v;
        } else if (xml.name() == QLatin1String("t") && type == QLatin1String("inlineStr")) {
            book.cells[row][column] = xml.readElementText();
        }
    }
    book.valid = true;
    return book;
}

inline Workbook read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Workbook{};
    return readBytes(file.readAll());
}

} // namespace xlsx_reader
