// The shared busy button: while its request runs it shows its busy state, takes no press by
// mouse, Space, Enter or click(), and keeps the keyboard focus, so a second key press cannot
// land on the next control; Tab still moves on.
#include "support/test_registry.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

class TestBusyButton : public QObject {
    Q_OBJECT

private slots:
    void busyKeepsTheFocusAndTakesNoPress_data()
    {
        QTest::addColumn<QString>("busyText");
        QTest::newRow("circle alone") << QString();
        QTest::newRow("with a busy text") << QStringLiteral("Inahifadhi...");
    }
    void busyKeepsTheFocusAndTakesNoPress()
    {
        QFETCH(QString, busyText);
        Navigator nav;
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        auto* button = new ui::BusyButton(QStringLiteral("Next"), page);
        button->setBusyText(busyText);
        auto* back = new QToolButton(page);
        back->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
        layout->addWidget(back);
        nav.resize(400, 300);
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));

        int presses = 0;
        connect(button, &QPushButton::clicked, this, [&] {
            ++presses;
            button->setBusy(true);
        });
        int backPresses = 0;
        connect(back, &QToolButton::clicked, this, [&backPresses] { ++backPresses; });
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(presses, 1);
        QVERIFY(button->isBusy());
        QCOMPARE(button->text(), busyText);
        QVERIFY(!button->isEnabled());
        QCOMPARE(QApplication::focusWidget(), button);

        // Further presses of every kind do nothing, and nothing else is pressed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::mouseClick(button, Qt::LeftButton);
        button->click();
        QCOMPARE(presses, 1);
        QCOMPARE(backPresses, 0);
        QCOMPARE(QApplication::focusWidget(), button);

        // Done: the label is back, the focus still on it, and it presses again.
        button->setBusy(false);
        QCOMPARE(button->text(), QStringLiteral("Next"));
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(presses, 2);

        // Tab leaves a busy button as any other.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), back);
    }
};
KELMO_TEST(TestBusyButton)

#include "tst_busy_button.moc"
