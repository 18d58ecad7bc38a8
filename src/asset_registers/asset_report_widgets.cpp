/*
 * Draws and assembles the small widgets the asset reports are shown with: tappable text, painted
 * panels and buttons, label/value rows, cards that open, and a scrolling list of them. A card
 * keeps a builder function instead of its contents and calls it the first time it opens; after
 * that, opening and closing only shows or hides what was built. The checked state of the card's
 * header button is the one record of whether it is open, so clicks and program calls both end in
 * the same toggle handler. The painted widgets read their colours from the shared style at each
 * paint, so nothing here stores a colour.
 */
#include "asset_report_widgets.h"

#include "ui/tinted_disc.h"
#include "ui/card_button.h"
#include "ui/labels.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace mali_reports {

namespace {

// Relative luminance, for choosing the label colour that reads on a fill.
double reportLuminance(const QColor& colour)
{
    // Undoes the sRGB gamma so the weighted sum below works on linear light; very dark channels
    // use the straight-line part of the curve.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The order of the arguments does not matter, because the lighter colour always goes on top. The
// result runs from 1 for equal luminance to 21 for black on white: (1 + 0.05) / (0 + 0.05).
double reportContrast(const QColor& a, const QColor& b)
{
    const double la = reportLuminance(a);
    const double lb = reportLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    // Plain text keeps a value that happens to contain markup shown letter for letter.
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Room for the focus ring around the text.
    setContentsMargins(4, 2, 4, 2);
    ui::setTone(this, QStringLiteral("brand"));
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(style::colours().focus, 2.0));
    p.setBrush(Qt::NoBrush);
    // Around the text itself, not the whole width the label is given.
    const QRect text = fontMetrics().boundingRect(contentsRect(), int(alignment()) | Qt::TextWordWrap, this->text());
    // The ring is first cut to the widget, then moved in by 1, so the outer half of the 2-pixel
    // pen is not clipped at the edge.
    p.drawRoundedRect(QRectF(text.adjusted(-3, -1, 3, 1).intersected(rect())).adjusted(1, 1, -1, -1), 4, 4);
}

BrandPanel::BrandPanel(QWidget* parent)
    : QFrame(parent)
{
}

void BrandPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(style::colours().brandStrong);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

AmberButton::AmberButton(const QString& text, ui::Icon glyph, QWidget* parent)
    : QPushButton(text, parent)
    , m_glyph(glyph)
{
    // No icon is set on the button itself; this size is what sizeHint and paintEvent both reserve
    // for the glyph, so the two stay in step.
    setIconSize(QSize(18, 18));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    setFont(f);
}

// Must leave room for all that paintEvent draws. With text 100 wide and a font 16 high, the width
// is 100 + 26 + 48 = 174 and the height is 18 + 22 = 40, the icon being taller than the text.
QSize AmberButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int iconWidth = iconSize().width() + 8;
    return QSize(metrics.horizontalAdvance(text()) + iconWidth + 48, std::max(metrics.height(), iconSize().height()) + 22);
}

void AmberButton::paintEvent(QPaintEvent*)
{
    const style::Colours& c = style::colours();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The fill sits inside a margin that the focus ring takes, so the ring is drawn against the
    // card around the button.
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QRectF fillRect = outer.adjusted(3, 3, -3, -3);
    QColor fill = isEnabled() ? c.amber : c.disabledText;
    // Pressed is tested before hover, since the pointer is normally over the button while it is
    // held down.
    if (isDown())
        fill = fill.darker(112);
    else if (underMouse())
        fill = fill.lighter(108);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(fillRect, 8, 8);
    if (hasFocus()) {
        p.setPen(QPen(c.focus, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outer, 10, 10);
    }
    // Measured against the plain amber, not the current fill, so the ink does not switch colour on
    // hover or press. 4.5 is the usual minimum contrast for normal-sized text.
    const QColor ink = reportContrast(c.onFill, c.amber) >= 4.5 ? c.onFill : c.page;
    const QFontMetrics metrics(font());
    const int iconWidth = iconSize().width() + 8;
    const int width = iconWidth + metrics.horizontalAdvance(text());
    // Glyph, gap and text are centred as one block. In a fill centred at 80 with 100 of text, the
    // block is 126 wide, so the glyph starts at 17 and the text at 43.
    int x = int(fillRect.center().x()) - width / 2;
    const QRect iconRect(x, int(fillRect.center().y()) - iconSize().height() / 2, iconSize().width(), iconSize().height());
    ui::icon(m_glyph, ink).paint(&p, iconRect);
    x += iconWidth;
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x, fillRect.top(), fillRect.right() - x, fillRect.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the label cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        // Returning before the base handler keeps the key from travelling on to the parent widget.
        return;
    }
    QLabel::keyPressEvent(event);
}

QWidget* detailRow(const QString& label, const QString& value, QWidget* parent, std::function<void()> onTap,
                   int labelWidth, bool alignValueRight)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("detailRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    QLabel* name = ui::boldLabel(label, row, QStringLiteral("detailLabel"));
    name->setFixedWidth(labelWidth);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(name, 0, Qt::AlignTop);
    QLabel* shown;
    if (onTap) {
        auto* link = new LinkLabel(value, row);
        link->setObjectName(QStringLiteral("detailLink"));
        // The row is the connection's context, so the link ends with it; the lambda holds its own
        // copy of the callback.
        QObject::connect(link, &LinkLabel::activated, row, [onTap] { onTap(); });
        shown = link;
    } else {
        shown = ui::plainLabel(value, row, QStringLiteral("detailValue"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (alignValueRight) {
        // Starts from the label's present font, so a link stays underlined when it turns bold.
        QFont f = shown->font();
        f.setBold(true);
        shown->setFont(f);
        shown->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    h->addWidget(shown, 1);
    return row;
}

ExpandableCard::ExpandableCard(const QString& objectName, const QString& title, const QString& subtitle,
                               DetailsBuilder details, QWidget* parent)
    : QFrame(parent)
    , m_builder(std::move(details))
{
    setObjectName(objectName);
    setProperty("card", true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(4);

    // The whole header row opens and closes the card, not only its arrow.
    auto* headerArea = new QWidget(this);
    headerArea->setObjectName(QStringLiteral("cardHeaderArea"));
    auto* headerRow = new QHBoxLayout(headerArea);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    m_header = new QToolButton(headerArea);
    m_header->setObjectName(QStringLiteral("cardHeader"));
    m_header->setCheckable(true);
    m_header->setAutoRaise(true);
    m_header->setArrowType(Qt::RightArrow);
    m_header->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_header->setAccessibleName(title);
    headerRow->addWidget(m_header, 0, Qt::AlignVCenter);
    m_badge = new QLabel(headerArea);
    m_badge->setVisible(false);
    headerRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(ui::boldLabel(title, headerArea, QStringLiteral("cardTitle")));
    m_subtitle = ui::toneLabel(subtitle, QStringLiteral("muted"), headerArea, QStringLiteral("cardSubtitle"));
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    headerRow->addLayout(texts, 1);
    m_chip = ui::plainLabel(QString(), headerArea, QStringLiteral("cardChip"));
    m_chip->setWordWrap(false);
    m_chip->setVisible(false);
    m_chip->setProperty("chip", true);
    headerRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_layout->addWidget(headerArea);
    pressToggleFromArea(headerArea, m_header);

    // Connected to the state change rather than the click, so setOpen runs the same path as the
    // user.
    connect(m_header, &QToolButton::toggled, this, [this](bool open) { showDetails(open); });
}

void ExpandableCard::setBadge(const QPixmap& badge)
{
    m_badge->setPixmap(badge);
    m_badge->setVisible(true);
}

void ExpandableCard::setChip(const QString& text)
{
    m_chip->setText(text);
    m_chip->setVisible(!text.isEmpty());
}

void ExpandableCard::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

bool ExpandableCard::isOpen() const
{
    return m_header->isChecked();
}

// Asking for the state the card already has emits no signal and so does nothing.
void ExpandableCard::setOpen(bool open)
{
    m_header->setChecked(open);
}

// Deletion is deferred, so the old details are hidden at once, and the pointer is cleared to make
// showDetails build again. An open card is rebuilt by a direct call, as its checked state does not
// change; a closed one waits for its next opening.
void ExpandableCard::rebuildDetails()
{
    if (m_details) {
        m_details->hide();
        m_details->deleteLater();
        m_details = nullptr;
    }
    if (isOpen())
        showDetails(true);
}

void ExpandableCard::showDetails(bool open)
{
    m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    if (open && !m_details) {
        // The builder must return a widget, never null, as the result is used straight away.
        m_details = m_builder(this);
        m_details->setObjectName(QStringLiteral("cardDetails"));
        m_layout->addWidget(m_details);
        orderDetailsAfterHeader();
    }
    if (m_details)
        m_details->setVisible(open);
}

void ExpandableCard::orderDetailsAfterHeader()
{
    // Widgets built later join the end of the window's Tab order; the details belong right
    // after their card's header, before the next card.
    QList<QWidget*> controls;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // details. The controls are collected first because setTabOrder rearranges the very chain
    // being walked.
    for (QWidget* w = m_details->nextInFocusChain(); w != m_details; w = w->nextInFocusChain()) {
        if (!m_details->isAncestorOf(w))
            continue;
        if (w->focusPolicy() & Qt::TabFocus)
            controls << w;
    }
    // Each control is hung behind the one before: header, then A, then B, which keeps their order
    // among themselves.
    QWidget* previous = m_header;
    for (QWidget* w : std::as_const(controls)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

ReportBody::ReportBody(QWidget* parent)
    : ui::StateStack(parent)
{
    setObjectName(QStringLiteral("reportBody"));
    messageLabel()->setObjectName(QStringLiteral("reportMessage"));
    m_list = setScrollingColumn(QStringLiteral("reportScroll"), QStringLiteral("reportList"));
    m_listHost = m_list->parentWidget();
    m_list->setContentsMargins(12, 4, 12, 72);
    m_list->setSpacing(8);
    // The trailing stretch takes the spare height and keeps the cards at the top. It must stay the
    // last item, so cards are to be inserted before it.
    m_list->addStretch(1);
}

void ReportBody::clearList()
{
    // Takes from the front until only the stretch is left: three cards and the stretch make three
    // turns. Deleting a layout item does not delete its widget, hence the separate deleteLater,
    // with hide so that old cards vanish before it runs.
    while (m_list->count() > 1) {
        QLayoutItem* item = m_list->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QPixmap badgePixmap(const QColor& colour, const QString& glyph, int side)
{
    return ui::glyphDisc(colour, glyph, side, 45);
}

} // namespace mali_reports
