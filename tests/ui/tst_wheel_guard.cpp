// The wheel guard in a form that scrolls: a wheel turn over a drop-down or a number box that
// the user has not picked leaves the value as it was and is handed on to the field's parents
// (the scroll area scrolls); once the field has the focus it takes the wheel as usual.
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/wheel_guard.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// A short scroll area over a tall form: a text field, a drop-down, a number box, then filler.
struct ScrollingForm {
    QScrollArea area;
    QLineEdit* name = nullptr;
    QComboBox* choice = nullptr;
    QSpinBox* number = nullptr;

    ScrollingForm()
    {
        auto* body = new QWidget();
        auto* layout = new QVBoxLayout(body);
        name = new QLineEdit(body);
        choice = new QComboBox(body);
        choice->addItems({QStringLiteral("Ndio"), QStringLiteral("Hapana"), QStringLiteral("Sijui")});
        number = new QSpinBox(body);
        number->setRange(0, 100);
        number->setValue(5);
        layout->addWidget(name);
        layout->addWidget(choice);
        layout->addWidget(number);
        layout->addSpacing(2000);
        area.setWidget(body);
        area.setWidgetResizable(true);
        area.resize(400, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        name->setFocus();
        QCoreApplication::processEvents();
    }

    // One notch down with the pointer over `target`; true when the target took the turn (an
    // event left unaccepted goes on to the target's parents, the scroll area among them).
    bool turnWheelOver(QWidget* target)
    {
        const QPointF local = QPointF(target->rect().center());
        QWheelEvent wheel(local, QPointF(target->mapToGlobal(target->rect().center())), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        QCoreApplication::processEvents();
        return wheel.isAccepted();
    }
};

QString valueOf(QWidget* field)
{
    if (auto* combo = qobject_cast<QComboBox*>(field))
        return combo->currentText();
    return qobject_cast<QSpinBox*>(field)->text();
}

} // namespace

class WheelGuardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { WheelGuard::install(); }

    void fields_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("drop-down") << 0;
        QTest::newRow("number box") << 1;
    }

    void fields()
    {
        QFETCH(int, which);
        ScrollingForm form;
        QWidget* field = which == 0 ? static_cast<QWidget*>(form.choice) : form.number;
        // The wheel alone does not give these fields the focus.
        QCOMPARE(field->focusPolicy(), Qt::StrongFocus);

        const QString before = valueOf(field);
        QVERIFY2(!form.turnWheelOver(field), "the field kept the turn from the scroll area");
        QCOMPARE(valueOf(field), before);
        QVERIFY(!field->hasFocus());
    }

    void fields_focused_data() { fields_data(); }
    void fields_focused()
    {
        QFETCH(int, which);
        ScrollingForm form;
        QWidget* field = which == 0 ? static_cast<QWidget*>(form.choice) : form.number;
        field->setFocus();
        QCoreApplication::processEvents();
        const QString before = valueOf(field);
        QVERIFY(form.turnWheelOver(field));
        QVERIFY(valueOf(field) != before);
    }
};

KELMO_TEST(WheelGuardTest)
#include "tst_wheel_guard.moc"
