/*
 * Builds the form pieces out of Qt widgets and layouts. Each field class joins a caption, an input
 * and an error line, and makes the input its focus proxy. Error texts go through setErrorLine,
 * which keeps text and visibility in step. TapField has no native input: it watches its painted
 * target through an event filter and turns a click or a key press into activated().
 */
#include "branch_form_widgets.h"

#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/style.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace branch_ui {

namespace {

// Starts empty; the owning field fills it in setLabel().
QLabel* caption(QWidget* parent)
{
    return ui::toneLabel(QString(), QStringLiteral("muted"), parent);
}

// The tap target: drawn as a text field (its border, and the ring while focused, in the
// theme's field colours).
class TapTarget : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const style::Colours& c = style::colours();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus();
        const double width = focused ? 2.0 : 1.0;
        // A pen is centred on its path, so the box is inset by half the pen width to keep the
        // whole stroke inside the widget. With focus on a 200 by 52 target the pen is 2 wide, the
        // inset is 1 and the box is 198 by 50.
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        p.setPen(QPen(isEnabled() ? (focused ? c.focus : c.fieldBorder) : c.disabledText, width));
        p.setBrush(c.fieldBackground);
        p.drawRoundedRect(box, 6, 6);
    }
};

} // namespace

QFrame* card(const QString& objectName, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("card", true);
    return frame;
}

QFrame* centredCard(QWidget* body, const QString& objectName, int maxWidth)
{
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 72);
    QFrame* frame = card(objectName, body);
    frame->setMaximumWidth(maxWidth);
    auto* centreRow = new QHBoxLayout();
    centreRow->addStretch(1);
    // The stretch of 100 against 1 on each side gives the card nearly all the width until its
    // maximum is reached; the side stretches then share the rest equally. With 1000 pixels
    // available and a maximum of 600, about 200 stay free on each side.
    centreRow->addWidget(frame, 100);
    centreRow->addStretch(1);
    column->addLayout(centreRow);
    // Takes the spare height below the card, which keeps the card at the top instead of stretching
    // it.
    column->addStretch(1);
    return frame;
}

ui::BusyButton* refreshButton(AppBar* bar)
{
    return bar->addBusyAction(ui::Icon::Refresh, QStringLiteral("refreshButton"), QStringLiteral("Sasisha"));
}

QLabel* errorLine(const QString& objectName, QWidget* parent)
{
    QLabel* line = ui::toneLabel(QString(), QStringLiteral("error"), parent, objectName);
    // An explicit hide() is needed: without it the empty line would appear together with its
    // parent and take up room in the field's layout.
    line->hide();
    return line;
}

void setErrorLine(QLabel* line, const QString& error)
{
    line->setText(error);
    line->setVisible(!error.isEmpty());
}

// ---------------------------------------------------------------------------------------------

TextField::TextField(const QString& objectName, std::optional<ui::Icon> icon, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption(this))
    , m_edit(new QLineEdit(this))
    , m_error(errorLine(objectName + QStringLiteral("Error"), this))
{
    m_edit->setObjectName(objectName);
    m_edit->setMinimumHeight(36);
    if (icon)
        m_edit->addAction(ui::icon(*icon, style::colours().brandText), QLineEdit::LeadingPosition);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_caption);
    layout->addWidget(m_edit);
    layout->addWidget(m_error);
    // Giving focus to the wrapper puts the cursor in the line edit, so a form can focus the field
    // without reaching for edit().
    setFocusProxy(m_edit);
}

QString TextField::text() const
{
    return m_edit->text();
}

void TextField::setLabel(const QString& label)
{
    m_caption->setText(label);
}

void TextField::setError(const QString& error)
{
    setErrorLine(m_error, error);
}

QString TextField::error() const
{
    // isVisibleTo() ignores whether the form itself is on screen. With isVisible() an error set
    // before the window is shown would read as empty.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

// ---------------------------------------------------------------------------------------------

TapField::TapField(const QString& objectName, ui::Icon icon, QWidget* parent)
    : QWidget(parent)
    , m_target(new TapTarget(this))
    , m_caption(caption(m_target))
    , m_text(new PlainLabel(m_target))
    , m_error(errorLine(objectName + QStringLiteral("Error"), this))
{
    // The caption and the value label are created as children of m_target in the initialiser list,
    // so m_target must stay declared before them in the class.
    m_target->setObjectName(objectName);
    // A QFrame takes no focus by default. This policy lets Tab and clicks reach the target, which
    // the key handling in eventFilter() and the focus ring depend on.
    m_target->setFocusPolicy(Qt::StrongFocus);
    m_target->setCursor(Qt::PointingHandCursor);
    m_target->setMinimumHeight(52);
    m_target->setProperty("tapField", true);
    m_target->installEventFilter(this);
    m_text->setObjectName(objectName + QStringLiteral("Text"));
    // Values are shown literally: markup inside one, such as "<b>", appears as typed.
    m_text->setTextFormat(Qt::PlainText);
    QFont small = m_caption->font();
    // The caption is scaled from its own font, so it follows the application's font size: 10
    // points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_caption->setFont(small);

    auto* iconLabel = new QLabel(m_target);
    iconLabel->setPixmap(ui::icon(icon, style::colours().brandText).pixmap(20));
    auto* row = new QHBoxLayout(m_target);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    column->addWidget(m_caption);
    column->addWidget(m_text);
    row->addWidget(iconLabel);
    row->addLayout(column, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_target);
    layout->addWidget(m_error);
    setFocusProxy(m_target);
}

void TapField::setLabel(const QString& label)
{
    m_caption->setText(label);
}

void TapField::setValue(const std::optional<QString>& value, const QString& hint)
{
    // Only a missing value brings up the hint. An empty but present string counts as a value and
    // shows as a blank text.
    m_text->setText(value.value_or(hint));
    QFont f = m_text->font();
    f.setWeight(value ? QFont::DemiBold : QFont::Normal);
    m_text->setFont(f);
    ui::setTone(m_text, value ? QString() : QStringLiteral("muted"));
}

void TapField::setError(const QString& error)
{
    setErrorLine(m_error, error);
}

// Handles events of the target, not of this wrapper, and ignores them while the target is
// disabled. Handled events return true, which stops them there, so Return does not travel on to a
// parent such as a dialog.
bool TapField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target && m_target->isEnabled()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Acting on release lets the user cancel: the widget that took the press also gets the
            // release when the pointer has left it, and the rectangle check then drops the click.
            if (mouse->button() == Qt::LeftButton && m_target->rect().contains(mouse->position().toPoint())) {
                emit activated();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Key_Return is the main key and Key_Enter the one on the numeric keypad; both are
            // needed.
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit activated();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

ChoiceField::ChoiceField(const QString& objectName, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption(this))
    , m_combo(new QComboBox(this))
    , m_error(errorLine(objectName + QStringLiteral("Error"), this))
{
    // No choices are added here; the form fills the list and follows its changes through combo().
    m_combo->setObjectName(objectName);
    m_combo->setMinimumHeight(36);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_caption);
    layout->addWidget(m_combo);
    layout->addWidget(m_error);
    setFocusProxy(m_combo);
}

void ChoiceField::setLabel(const QString& label)
{
    m_caption->setText(label);
}

void ChoiceField::setError(const QString& error)
{
    setErrorLine(m_error, error);
}

} // namespace branch_ui
