#pragma once
// Keeps a turn of the mouse wheel from changing a drop-down or a number box the user has not
// picked. In a long form that scrolls, the pointer passes over such fields while the user
// scrolls; without the guard the field under the pointer takes the wheel and its value changes
// silently (a "Ndio" becomes "Hapana" on its way past). With it, the wheel scrolls the form,
// and a field takes the wheel only once it has the focus (clicked or reached with Tab).
#include <QObject>

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Watches every widget of the application; installing it again changes nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
