/*
 * Builds a small form of three masked fields and turns it into an awaitable result. A caller
 * awaits ask(), which shows the form as an overlay and resumes once that overlay closes. Both ways
 * out in this class go through Navigator::closeOverlay: save() passes a list of two texts,
 * cancel() passes an empty value, and ask() tells them apart by the length of the list. Whether
 * the current password is correct is not checked here; that is left to whoever receives the pair.
 */
#include "password_change_dialog.h"

#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/labels.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Adds a label and a masked field to the layout, in that order. The label's object name derives
// from the field's: "newPasswordField" gives "newPasswordFieldLabel", so renaming a field renames
// its label too.
QLineEdit* passwordField(const QString& label, const QString& objectName, QWidget* parent, QVBoxLayout* layout)
{
    layout->addWidget(ui::plainLabel(label, parent, objectName + QStringLiteral("Label")));
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setEchoMode(QLineEdit::Password);
    // Asks an on-screen keyboard not to predict or store what is typed; the echo mode only masks
    // the display.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setMinimumHeight(40);
    layout->addWidget(field);
    return field;
}
} // namespace

PasswordChangeDialog::PasswordChangeDialog(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("changePasswordDialog"));
    setProperty("dialogFrame", true);
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(ui::boldLabel(QStringLiteral("Badili Password"), this, QStringLiteral("dialogTitle"), 1.3));
    layout->addSpacing(4);
    m_current = passwordField(QStringLiteral("Password ya sasa"), QStringLiteral("currentPasswordField"), this, layout);
    m_new = passwordField(QStringLiteral("Password mpya"), QStringLiteral("newPasswordField"), this, layout);
    m_repeat = passwordField(QStringLiteral("Rudia password mpya"), QStringLiteral("repeatPasswordField"), this, layout);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Ghairi"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ui::setVariant(cancel, QStringLiteral("flat"));
    auto* save = new QPushButton(QStringLiteral("Hifadhi"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    ui::setVariant(save, QStringLiteral("primary"));
    row->addWidget(cancel);
    row->addWidget(save);
    layout->addSpacing(8);
    layout->addLayout(row);

    // Layout only: every character of a password shows as "•".
    setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));

    connect(cancel, &QPushButton::clicked, this, &PasswordChangeDialog::cancel);
    connect(save, &QPushButton::clicked, this, &PasswordChangeDialog::save);
}

void PasswordChangeDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Returning without the base call leaves the event accepted, so Escape does not travel on
        // to the parent widget.
        cancel();
        return;
    }
    QFrame::keyPressEvent(event);
}

void PasswordChangeDialog::cancel()
{
    // Without a navigator above this widget nothing happens and the dialog stays open.
    if (Navigator* nav = Navigator::of(this))
        nav->closeOverlay(this, {});
}

void PasswordChangeDialog::save()
{
    // The checks look at the texts that will be sent: blanks around a password are dropped
    // before sending, so they are dropped before checking too.
    const QString current = m_current->text().trimmed();
    const QString next = m_new->text().trimmed();
    const QString repeat = m_repeat->text().trimmed();
    auto warn = [this](const QString& text) { SnackBar::showFor(this, text, SnackBar::Kind::Warning, 4000); };
    if (current.isEmpty() || next.isEmpty() || repeat.isEmpty()) {
        warn(QStringLiteral("Jaza sehemu zote za password."));
        return;
    }
    // Counted after trimming: " abc " has three characters left and is refused.
    if (next.size() < 4) {
        warn(QStringLiteral("Password mpya iwe angalau herufi 4."));
        return;
    }
    // The comparison is exact, so a difference in letter case counts as a mismatch.
    if (next != repeat) {
        warn(QStringLiteral("Password mpya hazilingani."));
        return;
    }
    if (Navigator* nav = Navigator::of(this))
        nav->closeOverlay(this, QStringList{current, next});
}

QCoro::Task<std::optional<std::pair<QString, QString>>> PasswordChangeDialog::ask(Navigator* navigator)
{
    if (!navigator)
        co_return std::nullopt;
    auto* dialog = new PasswordChangeDialog();
    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::Dialog;
    options.dismissible = true;
    const QVariant result = co_await navigator->showOverlay(dialog, options);
    const QStringList texts = result.toStringList();
    // A cancelled dialog yields an empty list. The order must match the list built in save():
    // current first, new second.
    if (texts.size() != 2)
        co_return std::nullopt;
    co_return std::make_pair(texts[0], texts[1]);
}
