#pragma once
// The dialog "Badili Password": the current password and the new one twice. "Hifadhi" checks
// the trimmed texts (each failure an orange message while the dialog stays open) and hands
// back the trimmed current and new passwords; "Ghairi", Escape or a click outside hands back
// nothing.
#include <QFrame>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class Navigator;
class QLineEdit;

class PasswordChangeDialog : public QFrame {
    Q_OBJECT
public:
    explicit PasswordChangeDialog(QWidget* parent = nullptr);

    // Shows the dialog on the navigator and waits for it to close.
    static QCoro::Task<std::optional<std::pair<QString, QString>>> ask(Navigator* navigator);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void save();
    void cancel();

    QLineEdit* m_current;
    QLineEdit* m_new;
    QLineEdit* m_repeat;
};
