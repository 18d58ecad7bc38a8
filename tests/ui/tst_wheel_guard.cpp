// The wheel over a long form: a drop-down or number box the pointer passes over while the user
// scrolls keeps its value and the form scrolls on; once the user has clicked or tabbed into
// the box, the wheel changes its value as usual.
#include "support/test_registry.h"
#include "ui/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// One wheel notch down over the middle of `target`, delivered as the window system would.
void wheelDown(QWidget* target)
{
    const QPointF local = QRectF(target->rect()).center();
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// A form taller than its scroll area, with a drop-down and a number box half way down.
struct Form {
    QScrollArea area;
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
    QLineEdit* first = nullptr;

    Form()
    {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        first = new QLineEdit(content);
        column->addWidget(first);
        column->addSpacing(300);
        combo = new QComboBox(content);
        combo->addItems({QStringLiteral("MBEYA"), QStringLiteral("RUKWA"), QStringLiteral("TANGA")});
        column->addWidget(combo);
        spin = new QSpinBox(content);
        spin->setRange(0, 100);
        spin->setValue(50);
        column->addWidget(spin);
        column->addSpacing(900);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 400);
        area.show();
        area.activateWindow();
        first->setFocus();
    }
};

} // namespace

class WheelGuardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ui::installWheelGuard(*qApp); }

    void scrollingOverBoxesKeepsTheirValues()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowExposed(&form.area));
        QScrollBar* bar = form.area.verticalScrollBar();
        QCOMPARE(bar->value(), 0);

        wheelDown(form.combo);
        QCOMPARE(form.combo->currentText(), QStringLiteral("MBEYA"));
        const int afterCombo = bar->value();
        QVERIFY2(afterCombo > 0, "the form did not scroll");

        wheelDown(form.spin);
        QCOMPARE(form.spin->value(), 50);
        QVERIFY(bar->value() > afterCombo);
        // The wheel moved no focus into the boxes.
        QVERIFY(!form.combo->hasFocus());
        QVERIFY(!form.spin->hasFocus());
        QCOMPARE(form.combo->focusPolicy(), Qt::StrongFocus);
    }

    void aFocusedBoxTakesTheWheel()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.area));
        form.combo->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return form.combo->hasFocus(); }, 2000));
        wheelDown(form.combo);
        QCOMPARE(form.combo->currentText(), QStringLiteral("RUKWA"));

        form.spin->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return form.spin->hasFocus(); }, 2000));
        wheelDown(form.spin);
        QCOMPARE(form.spin->value(), 49);
    }
};

KELMO_TEST(WheelGuardTest)
#include "tst_wheel_guard.moc"
