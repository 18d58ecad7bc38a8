#include "asset_report_widgets.h"

#include "ui/card_button.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mali_reports {

QLabel* plainText(const QString& text, QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QLabel* boldText(const QString& text, QWidget* parent, const QString& objectName, double scale)
{
    QLabel* label = plainText(text, parent, objectName);
    QFont f = label->font();
    f.setBold(true);
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    return label;
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setForegroundRole(QPalette::Link);
    // The theme's link colour, also where a style sheet sets label colours.
    setStyleSheet(QStringLiteral("QLabel { color: palette(link); }"));
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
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
    QLabel* name = boldText(label, row, QStringLiteral("detailLabel"));
    name->setFixedWidth(labelWidth);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(name, 0, Qt::AlignTop);
    QLabel* shown;
    if (onTap) {
        auto* link = new LinkLabel(value, row);
        link->setObjectName(QStringLiteral("detailLink"));
        QObject::connect(link, &LinkLabel::activated, row, [onTap] { onTap(); });
        shown = link;
    } else {
        shown = plainText(value, row, QStringLiteral("detailValue"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (alignValueRight) {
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
    texts->addWidget(boldText(title, headerArea, QStringLiteral("cardTitle")));
    m_subtitle = plainText(subtitle, headerArea, QStringLiteral("cardSubtitle"));
    m_subtitle->setProperty("muted", true);
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    headerRow->addLayout(texts, 1);
    m_chip = plainText(QString(), headerArea, QStringLiteral("cardChip"));
    m_chip->setWordWrap(false);
    m_chip->setVisible(false);
    m_chip->setProperty("assetChip", true);
    headerRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_layout->addWidget(headerArea);
    pressToggleFromArea(headerArea, m_header);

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
    // A light tint of the brand blue, under the theme's text colour.
    const QColor b = style::brand();
    m_chip->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 50); color: palette(window-text);"
                                         " border-radius: 8px; padding: 2px 8px; font-size: 11px; }")
                              .arg(QString::number(b.red()), QString::number(b.green()), QString::number(b.blue())));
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

void ExpandableCard::setOpen(bool open)
{
    m_header->setChecked(open);
}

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
        m_details = m_builder(this);
        m_details->setObjectName(QStringLiteral("cardDetails"));
        m_layout->addWidget(m_details);
    }
    if (m_details)
        m_details->setVisible(open);
}

ReportBody::ReportBody(QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("reportBody"));
    {
        auto* page = new QWidget(this);
        auto* v = new QVBoxLayout(page);
        auto* bar = new QProgressBar(page);
        bar->setObjectName(QStringLiteral("loadingIndicator"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(200);
        v->addStretch(1);
        v->addWidget(bar, 0, Qt::AlignCenter);
        v->addStretch(1);
        addWidget(page);
    }
    {
        auto* page = new QWidget(this);
        auto* v = new QVBoxLayout(page);
        v->setContentsMargins(24, 24, 24, 24);
        m_message = plainText(QString(), page, QStringLiteral("reportMessage"));
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->addStretch(1);
        v->addWidget(m_message);
        v->addStretch(1);
        addWidget(page);
    }
    {
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("reportScroll"));
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_listHost = new QWidget();
        m_listHost->setObjectName(QStringLiteral("reportList"));
        m_list = new QVBoxLayout(m_listHost);
        m_list->setContentsMargins(12, 4, 12, 72);
        m_list->setSpacing(8);
        m_list->addStretch(1);
        m_scroll->setWidget(m_listHost);
        addWidget(m_scroll);
    }
}

void ReportBody::showLoading()
{
    setCurrentIndex(0);
}

void ReportBody::showMessage(const QString& text)
{
    m_message->setText(text);
    setCurrentIndex(1);
}

void ReportBody::showList()
{
    setCurrentIndex(2);
}

QString ReportBody::message() const
{
    return currentIndex() == 1 ? m_message->text() : QString();
}

void ReportBody::clearList()
{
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
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = colour;
    tint.setAlpha(45);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(0, 0, side, side);
    p.setPen(colour);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(side / 2);
    p.setFont(f);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph);
    return pixmap;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace mali_reports
