#pragma once
// A multi-page PDF document laid out as a flow of blocks: paragraphs, boxes of paragraphs and
// tables, under a header and above a footer repeated on every page. Rendered with QPdfWriter
// and QPainter; text is set in Helvetica's metric clone (Nimbus Sans, else TeX Gyre Heros),
// embedded in the file.
//
// Layout rules: all sizes are in points; text wraps at word boundaries (anywhere inside a word
// longer than the line); a line is never split across pages; a box or a table row that fits on
// one page is kept whole (moved to the next page when it does not fit on this one), and one
// taller than a page continues on the next, line by line, with its frame drawn on each page.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

struct PdfTextStyle {
    double size = 10;  // points
    bool bold = false;
    QColor color = QColor(0x21, 0x21, 0x21);
};

struct PdfParagraph {
    QString text;  // line feeds start new lines
    PdfTextStyle style;
    double spaceBefore = 0;
    double spaceAfter = 2;
};

struct PdfBoxStyle {
    QColor background;          // invalid: no fill
    QColor border;              // invalid: no border
    double borderWidth = 1;
    double radius = 6;
    double padding = 8;
};

struct PdfBox {
    PdfBoxStyle style;
    QList<PdfParagraph> content;
    double spaceAfter = 6;  // gap to the next block
};

struct PdfTable {
    QList<double> columnWeights;  // relative widths; empty: equal columns
    QStringList header;           // repeated at the top of every page the table runs onto
    QList<QStringList> rows;
    PdfTextStyle headerStyle{9, true, QColor(0x0D, 0x47, 0xA1)};
    PdfTextStyle cellStyle{9, false, QColor(0x21, 0x21, 0x21)};
    QColor headerBackground = QColor(0xE3, 0xF2, 0xFD);
    QColor gridColor = QColor(0xB0, 0xBE, 0xC5);
    double cellPadding = 4;
    double spaceAfter = 6;
};

struct PdfSpace {
    double height = 6;
};

struct PdfHeader {
    QString title;
    PdfTextStyle titleStyle{14, true, QColor(0x0D, 0x47, 0xA1)};
    QString rightText;
    PdfTextStyle rightStyle{10, false, QColor(0x21, 0x21, 0x21)};
    QColor ruleColor = QColor(0xB0, 0xBE, 0xC5);
    double ruleWidth = 1;
    double gapBelow = 10;  // between the rule and the content
};

struct PdfFooter {
    // The text of a page's footer from its number (from 1) and the number of pages.
    std::function<QString(int page, int pageCount)> text;
    PdfTextStyle style{9, false, QColor(0x61, 0x61, 0x61)};
    Qt::Alignment alignment = Qt::AlignRight;
    double gapAbove = 8;  // between the content and the footer
};

using PdfBlock = std::variant<PdfParagraph, PdfBox, PdfTable, PdfSpace>;

class PdfDocument {
public:
    struct PageSetup {
        QPageSize pageSize = QPageSize(QPageSize::A4);
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        QMarginsF margins{24, 24, 24, 20};  // points: left, top, right, bottom
    };

    PdfDocument();
    explicit PdfDocument(PageSetup setup);

    void setTitle(const QString& title) { m_title = title; }
    void setHeader(PdfHeader header) { m_header = std::move(header); }
    void setFooter(PdfFooter footer) { m_footer = std::move(footer); }
    const PageSetup& pageSetup() const { return m_setup; }

    void add(PdfBlock block) { m_blocks.append(std::move(block)); }
    void addParagraph(PdfParagraph paragraph) { add(std::move(paragraph)); }
    void addBox(PdfBox box) { add(std::move(box)); }
    void addTable(PdfTable table) { add(std::move(table)); }
    void addSpace(double points) { add(PdfSpace{points}); }
    const QList<PdfBlock>& blocks() const { return m_blocks; }

    // Lays the document out and renders it to PDF bytes. Throws AppError when the writer fails.
    QByteArray render() const;
    // The same on a worker thread, awaited; the document is copied, so it may change meanwhile.
    QCoro::Task<QByteArray> renderAsync() const;

    // The font family used for text, and whether it is one of the Helvetica clones.
    static QString fontFamily();
    static bool hasHelveticaClone();

private:
    PageSetup m_setup;
    QString m_title;
    PdfHeader m_header;
    PdfFooter m_footer;
    QList<PdfBlock> m_blocks;
};
