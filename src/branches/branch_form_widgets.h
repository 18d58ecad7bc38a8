#pragma once
// Form pieces shared by the offering form and the contribution ledgers: a labelled text field,
// a tap field (a target that is not a text input and runs an action when clicked, or on Space
// or Enter), a labelled drop-down, each with an error line under it, and their small icons.
// Captions and hints are in the muted tone, error lines in the error tone; the tap field is
// drawn as a text field in the theme's field colours.
#include "ui/app_icons.h"

#include <QIcon>
#include <QWidget>
#include <optional>

class AppBar;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace ui {
class BusyButton;
}

namespace branch_ui {

// A themed card (the theme styles frames with the property `card`).
QFrame* card(const QString& objectName, QWidget* parent = nullptr);
// A form screen's card, laid out on `body` (a page's scrolling body): centred, at most
// `maxWidth` wide, at the top, with room below for the floating sync button.
QFrame* centredCard(QWidget* body, const QString& objectName, int maxWidth);

// The app bar's refresh button (`refreshButton`, tool tip "Sasisha"), added to `bar`: busy
// while the screen loads.
ui::BusyButton* refreshButton(AppBar* bar);

// The error line under a field: hidden while empty.
QLabel* errorLine(const QString& objectName, QWidget* parent);
void setErrorLine(QLabel* line, const QString& error);

class TextField : public QWidget {
    Q_OBJECT
public:
    // The line edit is named `objectName`, its error line `objectName` + "Error".
    TextField(const QString& objectName, std::optional<ui::Icon> icon, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    void setLabel(const QString& label);
    void setError(const QString& error);
    QString error() const;

private:
    QLabel* m_caption;
    QLineEdit* m_edit;
    QLabel* m_error;
};

class TapField : public QWidget {
    Q_OBJECT
public:
    // The target is named `objectName`, the shown text `objectName` + "Text", the error line
    // `objectName` + "Error".
    TapField(const QString& objectName, ui::Icon icon, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    // Shows the value in semi-bold text, or the hint in the muted colour when there is none.
    void setValue(const std::optional<QString>& value, const QString& hint);
    void setError(const QString& error);
    QWidget* target() const { return m_target; }

signals:
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* m_target;
    QLabel* m_caption;
    QLabel* m_text;
    QLabel* m_error;
};

class ChoiceField : public QWidget {
    Q_OBJECT
public:
    // The drop-down is named `objectName`, its error line `objectName` + "Error".
    ChoiceField(const QString& objectName, QWidget* parent = nullptr);
    QComboBox* combo() const { return m_combo; }
    void setLabel(const QString& label);
    void setError(const QString& error);

private:
    QLabel* m_caption;
    QComboBox* m_combo;
    QLabel* m_error;
};

} // namespace branch_ui
