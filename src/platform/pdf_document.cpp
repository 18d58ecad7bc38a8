/*
 * Turns the document's blocks into PDF bytes in two passes. Layout first wraps the text, breaks
 * pages and records rectangles and text as a list of operations for each page; render then paints
 * those lists with QPainter. The page count is therefore known before the first footer is painted,
 * and the header and footer are drawn around the recorded content, in room that Layout has kept
 * free. Both passes take fonts from the same function and measure against the same writer, so what
 * was wrapped to fit is drawn at that width.
 */
#include "pdf_document.h"

#include "app_error.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <exception>
#include <mutex>
#include <qcoro/qcorothread.h>

namespace {

// Device units per point: the writer's resolution over 72.
constexpr int kResolution = 720;
// 720 / 72 makes 10 units per point, so a padding of 8 points becomes 80 units.
constexpr double kUnit = kResolution / 72.0;

// The order is the order of preference; an empty result means that none of them is installed.
QString resolveFamily()
{
    for (const QString& family : {QStringLiteral("Nimbus Sans"), QStringLiteral("TeX Gyre Heros"), QStringLiteral("Nimbus Sans L")}) {
        if (QFontDatabase::hasFamily(family))
            return family;
    }
    return {};
}

const QString& family()
{
    // Looked up at the first call and kept for the life of the process. The language makes this
    // initialisation thread-safe, which matters because renderAsync calls it from worker threads.
    static const QString f = resolveFamily();
    return f;
}

// Measuring and painting both get their fonts here; a font that differed between the two would let
// wrapped lines run over their width. Hinting is off so that glyph widths scale with the size
// rather than snap to a pixel grid.
QFont fontFor(const PdfTextStyle& style)
{
    QFont f(family().isEmpty() ? QStringLiteral("Helvetica") : family());
    f.setStyleHint(QFont::Helvetica, QFont::PreferOutline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setPointSizeF(style.size);
    f.setBold(style.bold);
    return f;
}

// What the layout places on a page, in device units.
struct TextOp {
    QPointF baseline;
    QString text;
    PdfTextStyle style;
};
// An invalid colour means no fill or no stroke, and a radius of 0 gives square corners.
struct RectOp {
    QRectF rect;
    QColor fill;
    QColor stroke;
    double strokeWidth = 0;
    double radius = 0;
};
struct LineOp {
    QLineF line;
    QColor color;
    double width = 1;
};
using Op = std::variant<RectOp, LineOp, TextOp>;

// Wrapped text ready to be placed. Only the first line of a paragraph can have a gap, so the lines
// wrapped from one paragraph stay together.
struct Line {
    QString text;
    PdfTextStyle style;
    double height = 0;   // device units
    double ascent = 0;
    double gapBefore = 0;  // space before this line (paragraph spacing)
};

// Keeps a cursor, m_y, that runs down the last page of m_pages from m_top to m_bottom. Operations
// are added to that last page only, so a page is final once newPage has been called. Callers add
// blocks in reading order and fetch pages() afterwards.
class Layout {
public:
    Layout(QPaintDevice* device, const PdfDocument::PageSetup& setup, const PdfHeader& header, const PdfFooter& footer)
        : m_device(device)
    {
        const QSizeF points = setup.pageSize.size(QPageSize::Point);
        // The page size describes the sheet before it is turned, so landscape swaps its sides: A4,
        // 595 by 842 points, becomes 8420 by 5950 units.
        const bool landscape = setup.orientation == QPageLayout::Landscape;
        m_pageWidth = (landscape ? points.height() : points.width()) * kUnit;
        m_pageHeight = (landscape ? points.width() : points.height()) * kUnit;
        m_left = setup.margins.left() * kUnit;
        m_right = m_pageWidth - setup.margins.right() * kUnit;
        m_headerTop = setup.margins.top() * kUnit;

        double headerHeight = 0;
        if (!header.title.isEmpty() || !header.rightText.isEmpty()) {
            // The header is as high as the taller of its two texts, plus 4 points above the rule,
            // the rule and the gap below. With a rule of 1 point and a gap of 10, content starts
            // 15 points under the text.
            headerHeight = std::max(metrics(header.titleStyle).height(), metrics(header.rightStyle).height());
            m_ruleY = m_headerTop + headerHeight + 4 * kUnit;
            headerHeight += 4 * kUnit + header.ruleWidth * kUnit + header.gapBelow * kUnit;
        }
        m_top = m_headerTop + headerHeight;
        const double footerHeight = footer.text ? metrics(footer.style).height() + footer.gapAbove * kUnit : 0;
        m_footerBottom = m_pageHeight - setup.margins.bottom() * kUnit;
        m_bottom = m_footerBottom - footerHeight;
        // At least 40 points (400 units) must remain between header and footer, otherwise the
        // exception ends the render before anything is placed.
        if (m_bottom - m_top < 40 * kUnit)
            throw AppError(QStringLiteral("PDF: page margins leave no room for content"));
        // The first page exists from the start: place needs a last page to add to, and a document
        // without blocks still gets one page.
        newPage();
    }

    double width() const { return m_right - m_left; }
    double left() const { return m_left; }
    double right() const { return m_right; }
    double ruleY() const { return m_ruleY; }
    double headerTop() const { return m_headerTop; }
    double footerBottom() const { return m_footerBottom; }
    double pageWidth() const { return m_pageWidth; }
    QList<QList<Op>>& pages() { return m_pages; }

    QFontMetricsF metrics(const PdfTextStyle& style)
    {
        return QFontMetricsF(fontFor(style), m_device);
    }

    // Wraps a paragraph to `width` device units.
    QList<Line> wrap(const PdfParagraph& paragraph, double width)
    {
        QList<Line> out;
        const QFont font = fontFor(paragraph.style);
        const QFontMetricsF fm(font, m_device);
        const double height = fm.lineSpacing();
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // An empty text splits into one empty piece, so an empty paragraph still takes up a line;
        // "a\n\nb" gives three lines, the middle one blank.
        const QStringList pieces = paragraph.text.split(QLatin1Char('\n'));
        for (const QString& raw : pieces) {
            QString piece = raw;
            // Dropping carriage returns makes CR LF count as a single break.
            piece.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\t'), QLatin1Char(' '));
            if (piece.isEmpty()) {
                out.append(Line{QString(), paragraph.style, height, fm.ascent(), 0});
                continue;
            }
            QTextLayout layout(piece, font, m_device);
            layout.setTextOption(option);
            layout.beginLayout();
            for (;;) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                // Setting the width is what decides how much text the line takes, so it has to
                // come before textStart and textLength are read.
                line.setLineWidth(width);
                QString text = piece.mid(line.textStart(), line.textLength());
                while (!text.isEmpty() && text.back().isSpace())
                    text.chop(1);
                out.append(Line{text, paragraph.style, height, fm.ascent(), 0});
            }
            layout.endLayout();
        }
        // Only the first line carries the space before; spaceAfter is left to the callers, who
        // treat it differently.
        if (!out.isEmpty())
            out.first().gapBefore = paragraph.spaceBefore * kUnit;
        return out;
    }

    // The gap between two paragraphs is the first one's spaceAfter plus the second one's
    // spaceBefore: 2 and 3 points give 50 units on the second one's first line. The spaceAfter of
    // the last paragraph is dropped, as the box's padding follows it.
    QList<Line> wrapAll(const QList<PdfParagraph>& paragraphs, double width)
    {
        QList<Line> out;
        double pendingGap = 0;
        for (const PdfParagraph& p : paragraphs) {
            QList<Line> lines = wrap(p, width);
            if (!lines.isEmpty()) {
                lines.first().gapBefore += pendingGap;
                out += lines;
            }
            pendingGap = p.spaceAfter * kUnit;
        }
        if (!out.isEmpty())
            out.first().gapBefore = 0;  // the box's padding stands in for the first gap
        return out;
    }

    void newPage()
    {
        m_pages.append(QList<Op>());
        m_y = m_top;
    }
    double remaining() const { return m_bottom - m_y; }
    double contentHeight() const { return m_bottom - m_top; }
    // True while nothing has moved the cursor down this page; the tolerance absorbs rounding. The
    // page-breaking code asks this to learn whether a new page would offer more room, and does not
    // break when it would not.
    bool atTop() const { return m_y <= m_top + 0.01; }

    void place(const Op& op) { m_pages.last().append(op); }
    // Does not check for the page's end: when a space runs past m_bottom, a paragraph after it
    // finds no room and starts the next page.
    void advance(double dy) { m_y += dy; }
    double y() const { return m_y; }

    void paragraph(const PdfParagraph& p)
    {
        const QList<Line> lines = wrap(p, width());
        for (int i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            // Space before a paragraph is dropped at the top of a page, and likewise when the line
            // below moves to a new one.
            const double gap = atTop() ? 0 : line.gapBefore;
            // With m_bottom at 8000, m_y at 7900, a gap of 20 and a height of 120, the line would
            // end at 8040 and so starts a new page. At the top the test does not apply: an
            // oversized line would only leave a blank page before it.
            if (m_y + gap + line.height > m_bottom && !atTop())
                newPage();
            else
                m_y += gap;
            placeLine(line, m_left);
            m_y += line.height;
        }
        if (!atTop())
            m_y += p.spaceAfter * kUnit;
    }

    void box(const PdfBox& b)
    {
        const double pad = b.style.padding * kUnit;
        const QList<Line> lines = wrapAll(b.content, width() - 2 * pad);
        double total = 2 * pad;
        for (const Line& l : lines)
            total += l.gapBefore + l.height;
        // Moves the box only if that keeps it whole; one taller than a page's content area starts
        // here and is split by the loop below.
        if (total > remaining() && !atTop() && total <= contentHeight())
            newPage();
        int next = 0;
        for (;;) {
            // Lines of this fragment: as many as fit, at least one on a fresh page.
            const double start = m_y;
            double h = pad;
            int end = next;
            while (end < lines.size()) {
                const double gap = end == next ? 0 : lines[end].gapBefore;
                // The bottom padding is counted with each candidate line, so the frame can close
                // below whichever line turns out to be the last. Taking one line at the top of a
                // page regardless of its height guarantees that the loop moves on.
                if (start + h + gap + lines[end].height + pad > m_bottom && (end > next || !atTop()))
                    break;
                h += gap + lines[end].height;
                ++end;
            }
            // Not even one line fits in the rest of this page, so no frame is drawn here and the
            // fragment is tried again at the top of the next.
            if (end == next && next < lines.size()) {
                newPage();
                continue;
            }
            h += pad;
            // The frame is recorded before its text because operations are painted in order, and
            // its fill would otherwise cover the lines.
            place(RectOp{QRectF(m_left, start, width(), h), b.style.background, b.style.border, b.style.borderWidth * kUnit,
                         b.style.radius * kUnit});
            double y = start + pad;
            for (int i = next; i < end; ++i) {
                if (i > next)
                    y += lines[i].gapBefore;
                // placeLine takes its height on the page from m_y, so the cursor follows each line
                // and is set to the frame's lower edge after the loop.
                m_y = y;
                placeLine(lines[i], m_left + pad);
                y += lines[i].height;
            }
            m_y = start + h;
            next = end;
            // A box without content also ends here, after one frame as high as its two paddings.
            if (next >= lines.size())
                break;
            newPage();
        }
        m_y += b.spaceAfter * kUnit;
    }

    void table(const PdfTable& t)
    {
        // The widest of header, weights and rows sets the number of columns; shorter ones are
        // filled up with empty cells or a weight of 1.
        int columns = int(std::max<qsizetype>(t.header.size(), t.columnWeights.size()));
        for (const QStringList& row : t.rows)
            columns = std::max(columns, int(row.size()));
        if (columns == 0)
            return;
        QList<double> weights = t.columnWeights;
        while (weights.size() < columns)
            weights.append(1.0);
        double sum = 0;
        for (int i = 0; i < columns; ++i)
            sum += std::max(weights[i], 0.0001);
        // x holds the column edges, one more than there are columns. Weights 1 and 3 over a width
        // of 4000 give edges at 0, 1000 and 4000 from the left margin. Zero or negative weights
        // count as 0.0001, which keeps the sum above zero.
        QList<double> x{m_left};
        for (int i = 0; i < columns; ++i)
            x.append(x.last() + width() * std::max(weights[i], 0.0001) / sum);
        const double pad = t.cellPadding * kUnit;

        auto cellLines = [&](const QStringList& cells, const PdfTextStyle& style) {
            QList<QList<Line>> out;
            // A missing cell is wrapped as empty text, which still gives one blank line, so a row
            // is at least one line high.
            for (int c = 0; c < columns; ++c)
                out.append(wrap(PdfParagraph{c < cells.size() ? cells[c] : QString(), style, 0, 0}, x[c + 1] - x[c] - 2 * pad));
            return out;
        };
        auto heightOf = [&](const QList<QList<Line>>& cells) {
            double h = 0;
            for (const auto& lines : cells) {
                double ch = 0;
                for (const Line& l : lines)
                    ch += l.height;
                h = std::max(h, ch);
            }
            return h + 2 * pad;
        };
        const QList<QList<Line>> headerCells = t.header.isEmpty() ? QList<QList<Line>>() : cellLines(t.header, t.headerStyle);
        const double headerHeight = t.header.isEmpty() ? 0 : heightOf(headerCells);

        // Draws the cells' lines [from[c], ...) that fit below `top` within `limit`; returns
        // the row fragment's height and advances `from`.
        auto drawRow = [&](const QList<QList<Line>>& cells, QList<int>& from, double top, double limit, const QColor& fill) {
            double h = 0;
            QList<int> ends = from;
            for (int c = 0; c < columns; ++c) {
                double ch = 0;
                // Each column stops on its own. With 500 units of room, padding of 40 and lines of
                // 120, three lines need 440 and fit, while a fourth would need 560.
                while (ends[c] < cells[c].size() && top + pad + ch + cells[c][ends[c]].height + pad <= limit) {
                    ch += cells[c][ends[c]].height;
                    ++ends[c];
                }
                h = std::max(h, ch);
            }
            h += 2 * pad;
            // Every column gets a frame of the common height, even one whose text ended on an
            // earlier page, so the grid stays closed.
            for (int c = 0; c < columns; ++c) {
                place(RectOp{QRectF(x[c], top, x[c + 1] - x[c], h), fill, t.gridColor, 0.5 * kUnit, 0});
                double y = top + pad;
                for (int i = from[c]; i < ends[c]; ++i) {
                    m_y = y;
                    placeLine(cells[c][i], x[c] + pad);
                    y += cells[c][i].height;
                }
            }
            // Updated only after drawing, since the loop above still needs the old starting lines.
            from = ends;
            return h;
        };
        auto drawHeader = [&] {
            if (t.header.isEmpty())
                return;
            QList<int> from(columns, 0);
            const double h = drawRow(headerCells, from, m_y, m_bottom, t.headerBackground);
            m_y += h;
        };
        auto done = [&](const QList<QList<Line>>& cells, const QList<int>& from) {
            for (int c = 0; c < columns; ++c)
                if (from[c] < cells[c].size())
                    return false;
            return true;
        };

        if (headerHeight > remaining() && !atTop())
            newPage();
        drawHeader();
        for (const QStringList& row : t.rows) {
            const QList<QList<Line>> cells = cellLines(row, t.cellStyle);
            const double h = heightOf(cells);
            // The header is drawn again on a new page, so its height is taken off the room there.
            // With 7000 units of content and a header of 200, a row of 6800 is moved whole, while
            // one of 6900 is split from here.
            if (h > remaining() && h <= contentHeight() - headerHeight) {
                newPage();
                drawHeader();
            }
            QList<int> from(columns, 0);
            for (;;) {
                // The invalid colour leaves body cells unfilled. `from` lives outside the loop, so
                // each column goes on after a page break where it stopped.
                const double fh = drawRow(cells, from, m_y, m_bottom, QColor());
                m_y += fh;
                if (done(cells, from))
                    break;
                newPage();
                drawHeader();
            }
        }
        m_y += t.spaceAfter * kUnit;
    }

private:
    // Text is drawn from its baseline, hence the added ascent. The cursor is not moved; that is
    // left to the callers.
    void placeLine(const Line& line, double x)
    {
        if (!line.text.isEmpty())
            place(TextOp{QPointF(x, m_y + line.ascent), line.text, line.style});
    }

    QPaintDevice* m_device;
    QList<QList<Op>> m_pages;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    double m_left = 0;
    double m_right = 0;
    double m_headerTop = 0;
    double m_ruleY = 0;
    double m_top = 0;
    double m_bottom = 0;
    double m_footerBottom = 0;
    double m_y = 0;
};

void paintText(QPainter& painter, const TextOp& op)
{
    painter.setFont(fontFor(op.style));
    painter.setPen(op.style.color);
    painter.drawText(op.baseline, op.text);
}

// Pen and brush are set anew for each shape, so nothing carries over from the operation painted
// before.
void paintOp(QPainter& painter, const Op& op)
{
    if (const auto* r = std::get_if<RectOp>(&op)) {
        QPen pen = r->stroke.isValid() ? QPen(r->stroke, r->strokeWidth) : QPen(Qt::NoPen);
        painter.setPen(pen);
        painter.setBrush(r->fill.isValid() ? QBrush(r->fill) : QBrush(Qt::NoBrush));
        // Keep the stroke inside the rectangle.
        const double inset = r->stroke.isValid() ? r->strokeWidth / 2 : 0;
        // A stroke is centred on its path: one of 10 units would reach 5 beyond the edge, so each
        // side is moved in by 5.
        const QRectF rect = r->rect.adjusted(inset, inset, -inset, -inset);
        if (r->radius > 0)
            painter.drawRoundedRect(rect, r->radius, r->radius);
        else
            painter.drawRect(rect);
    } else if (const auto* l = std::get_if<LineOp>(&op)) {
        painter.setPen(QPen(l->color, l->width));
        painter.drawLine(l->line);
    } else if (const auto* t = std::get_if<TextOp>(&op)) {
        paintText(painter, *t);
    }
}

} // namespace

PdfDocument::PdfDocument()
    : PdfDocument(PageSetup())
{
}

PdfDocument::PdfDocument(PageSetup setup)
    : m_setup(std::move(setup))
{
}

// Empty when none of the clones is found, although fontFor then still asks for Helvetica by name.
QString PdfDocument::fontFamily()
{
    return family();
}

bool PdfDocument::hasHelveticaClone()
{
    return !family().isEmpty();
}

QByteArray PdfDocument::render() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("PDF: buffer"));
    {
        // The inner block destroys the writer before the buffer it writes to is closed.
        QPdfWriter writer(&buffer);
        // Set before Layout measures anything, because font metrics taken against the writer
        // depend on its resolution.
        writer.setResolution(kResolution);
        // The writer gets no margins since Layout adds the document's own; margins here would
        // shift the content a second time.
        writer.setPageLayout(QPageLayout(m_setup.pageSize, m_setup.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(QStringLiteral("Kelmo"));
        if (!m_title.isEmpty())
            writer.setTitle(m_title);

        Layout layout(&writer, m_setup, m_header, m_footer);
        for (const PdfBlock& block : m_blocks) {
            if (const auto* p = std::get_if<PdfParagraph>(&block))
                layout.paragraph(*p);
            else if (const auto* b = std::get_if<PdfBox>(&block))
                layout.box(*b);
            else if (const auto* t = std::get_if<PdfTable>(&block))
                layout.table(*t);
            else if (const auto* s = std::get_if<PdfSpace>(&block))
                layout.advance(s->height * kUnit);
        }

        QPainter painter;
        if (!painter.begin(&writer))
            throw AppError(QStringLiteral("PDF: the writer could not start"));
        painter.setRenderHint(QPainter::Antialiasing);
        const int count = int(layout.pages().size());
        for (int page = 0; page < count; ++page) {
            // Starting the painter has already opened the first page, so only later pages ask for
            // one; asking at page 0 would leave a blank sheet in front.
            if (page > 0 && !writer.newPage())
                throw AppError(QStringLiteral("PDF: could not start a new page"));
            // Header: title at the left, the text at the right, ruled off below.
            if (!m_header.title.isEmpty() || !m_header.rightText.isEmpty()) {
                const QFontMetricsF titleMetrics(fontFor(m_header.titleStyle), &writer);
                const QFontMetricsF rightMetrics(fontFor(m_header.rightStyle), &writer);
                // Each text is centred in the row by half of its spare height: in a row of 200
                // units, a text 140 high starts 30 lower.
                const double rowHeight = std::max(titleMetrics.height(), rightMetrics.height());
                const double top = layout.headerTop();
                paintText(painter, TextOp{QPointF(layout.left(), top + (rowHeight - titleMetrics.height()) / 2 + titleMetrics.ascent()),
                                          m_header.title, m_header.titleStyle});
                const double w = rightMetrics.horizontalAdvance(m_header.rightText);
                paintText(painter, TextOp{QPointF(layout.right() - w, top + (rowHeight - rightMetrics.height()) / 2 + rightMetrics.ascent()),
                                          m_header.rightText, m_header.rightStyle});
                if (m_header.ruleWidth > 0) {
                    // A line is drawn centred on its y, so half its width is added to put its
                    // upper edge at ruleY.
                    const double y = layout.ruleY() + m_header.ruleWidth * kUnit / 2;
                    paintOp(painter, LineOp{QLineF(layout.left(), y, layout.right(), y), m_header.ruleColor, m_header.ruleWidth * kUnit});
                }
            }
            for (const Op& op : layout.pages()[page])
                paintOp(painter, op);
            if (m_footer.text) {
                const QString text = m_footer.text(page + 1, count);
                const QFontMetricsF fm(fontFor(m_footer.style), &writer);
                const double w = fm.horizontalAdvance(text);
                double x = layout.left();
                // Right is tested before centre, and an alignment with neither flag leaves the
                // text at the left margin.
                if (m_footer.alignment & Qt::AlignRight)
                    x = layout.right() - w;
                else if (m_footer.alignment & Qt::AlignHCenter)
                    x = (layout.left() + layout.right() - w) / 2;
                // Raising the baseline by the descent makes the lowest parts of the letters end at
                // the bottom margin.
                paintText(painter, TextOp{QPointF(x, layout.footerBottom() - fm.descent()), text, m_footer.style});
            }
        }
        // Ending the painter writes the closing part of the PDF, so it has to succeed before the
        // bytes are returned.
        if (!painter.end())
            throw AppError(QStringLiteral("PDF: the writer could not finish"));
    }
    buffer.close();
    return bytes;
}

QCoro::Task<QByteArray> PdfDocument::renderAsync() const
{
    // The worker owns its own copy of the document.
    auto document = std::make_shared<PdfDocument>(*this);
    // Result and error are held jointly by this coroutine and the thread's function, so neither
    // side can outlive them.
    auto result = std::make_shared<QByteArray>();
    auto error = std::make_shared<std::exception_ptr>();
    std::unique_ptr<QThread> thread(QThread::create([document, result, error] {
        try {
            *result = document->render();
        } catch (...) {
            *error = std::current_exception();
        }
    }));
    thread->start();
    co_await qCoro(thread.get()).waitForFinished();
    // An exception cannot leave the thread by itself; it was stored there and is thrown again
    // here, to whoever awaits the task. The thread has finished by now, so both values are read
    // without a lock.
    if (*error)
        std::rethrow_exception(*error);
    co_return std::move(*result);
}
