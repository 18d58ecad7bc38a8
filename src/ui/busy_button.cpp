#include "busy_button.h"

#include "ui/spinner.h"

#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ui {

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_idleText(text)
{
    setProperty("busyButton", true);
    m_turn.setInterval(kSpinnerInterval);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kSpinnerStep) % 360;
        update(spinnerRect().adjusted(-2, -2, 2, 2));
    });
}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    if (busy)
        m_idleHint = QPushButton::sizeHint();
    m_busy = busy;
    apply();
}

void BusyButton::setIdleText(const QString& text)
{
    m_idleText = text;
    apply();
}

void BusyButton::setIdleIcon(const QIcon& icon)
{
    m_idleIcon = icon;
    apply();
}

void BusyButton::setBusyText(const QString& text)
{
    m_busyText = text;
    apply();
    updateGeometry();
}

void BusyButton::apply()
{
    setText(m_busy ? m_busyText : m_idleText);
    setIcon(m_busy ? QIcon() : m_idleIcon);
    if (m_styledBusy != m_busy) {
        // The style sheet draws a busy button with its idle look (its rules match the busy
        // property, read when the button is polished).
        m_styledBusy = m_busy;
        style()->unpolish(this);
        style()->polish(this);
    }
    {
        // Disabling the focused button asks it to pass the focus on; it keeps it instead.
        const QScopedValueRollback keep(m_keepFocus, true);
        setEnabled(!m_busy);
    }
    setAccessibleDescription(m_busy ? QStringLiteral("busy") : QString());
    if (m_busy)
        m_turn.start();
    else
        m_turn.stop();
    update();
}

bool BusyButton::focusNextPrevChild(bool next)
{
    if (m_keepFocus)
        return true;
    return QPushButton::focusNextPrevChild(next);
}

namespace {
// Between the circle and the busy text.
constexpr int kSpinnerGap = 8;

int spinnerSide(int buttonHeight)
{
    return qBound(10, buttonHeight / 2 - 2, 20);
}
} // namespace

QSize BusyButton::sizeHint() const
{
    // The label changes while busy; the button keeps its idle size (a button with neither
    // text nor icon would ask for the room of four letters, wider than an icon alone: the
    // neighbours would move). A busy text with the circle beside it gets room for both inside
    // the button's padding, whatever the idle label.
    QSize hint = m_busy ? m_idleHint : QPushButton::sizeHint();
    if (!m_busyText.isEmpty()) {
        ensurePolished();
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = m_busyText;
        option.icon = QIcon();
        const QSize contents(fontMetrics().horizontalAdvance(m_busyText) + kSpinnerGap + spinnerSide(hint.height()),
                             fontMetrics().height());
        hint = hint.expandedTo(style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this));
    }
    return hint;
}

QRect BusyButton::spinnerRect() const
{
    const int side = spinnerSide(height());
    QRect r(0, 0, side, side);
    if (m_busyText.isEmpty()) {
        r.moveCenter(rect().center());
    } else {
        // The circle and the text side by side, centred together.
        const int group = side + kSpinnerGap + fontMetrics().horizontalAdvance(m_busyText);
        r.moveTopLeft(QPoint(rect().center().x() - group / 2, rect().center().y() - side / 2));
    }
    return r;
}

void BusyButton::paintEvent(QPaintEvent* event)
{
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    const QRect r = spinnerRect();
    if (m_busyText.isEmpty()) {
        QPushButton::paintEvent(event);
    } else {
        // The panel, then the busy text moved right by half the circle and its gap, so the two
        // sit centred together inside the button.
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString text = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        option.text = text;
        option.rect.translate((r.width() + kSpinnerGap) / 2, 0);
        painter.drawControl(QStyle::CE_PushButtonLabel, option);
    }
    // The turning circle, in the colour of the label.
    QPainter p(this);
    const QColor colour = m_spinnerColor.isValid() ? m_spinnerColor : palette().color(QPalette::Active, QPalette::ButtonText);
    paintSpinner(p, QRectF(r), colour, m_angle);
}

} // namespace ui
