// The shared busy button: while its request runs it shows its busy state, takes no press by
// mouse, Space, Enter or click(), and keeps the keyboard focus, so a second key press cannot
// land on the next control; Tab still moves on.
#include "core/app_theme.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScopeGuard>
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

    // Busy and focused, the button still shows the theme's focus ring (its rect and 3 px round
    // it change, once focused, in at least as many pixels as its shorter side, each by 3:1),
    // and the turning circle and its busy text both lie inside a button laid out at its size
    // hint, even one whose label is as narrow as "Next".
    void busyButtonKeepsItsRingAndItsCircleInside_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("dark");
        for (bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            QTest::newRow(qPrintable(QStringLiteral("plain Previous, %1").arg(theme))) << QString() << "Previous" << dark;
            QTest::newRow(qPrintable(QStringLiteral("plain Next, %1").arg(theme))) << QString() << "Next" << dark;
            QTest::newRow(qPrintable(QStringLiteral("primary Hifadhi, %1").arg(theme))) << "primary" << "Hifadhi" << dark;
            QTest::newRow(qPrintable(QStringLiteral("danger Futa, %1").arg(theme))) << "danger" << "Futa" << dark;
        }
    }
    void busyButtonKeepsItsRingAndItsCircleInside()
    {
        QFETCH(QString, variant);
        QFETCH(QString, label);
        QFETCH(bool, dark);
        // The theme for this test only; whatever the application had before comes back.
        const QString sheetBefore = qApp->styleSheet();
        const QPalette paletteBefore = QApplication::palette();
        const bool darkBefore = style::darkTheme();
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheetBefore);
            QApplication::setPalette(paletteBefore);
            style::darkTheme() = darkBefore;
        });
        applyAppTheme(dark ? darkTheme() : lightTheme());
        Navigator nav;
        auto* page = new QWidget();
        auto* column = new QVBoxLayout(page);
        auto* row = new QHBoxLayout();
        auto* button = new ui::BusyButton(label, page);
        button->setBusyText(label);
        if (!variant.isEmpty())
            ui::setVariant(button, variant);
        const QColor circle(0xFF, 0x00, 0xFF);
        button->setSpinnerColor(circle);
        auto* other = new QPushButton(QStringLiteral("Nyuma"), page);
        row->addWidget(other);
        row->addWidget(button);
        row->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
        nav.resize(500, 300);
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));

        button->setFocus();
        button->setBusy(true);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), button);
        const QRect region = QRect(button->mapTo(&nav, QPoint(0, 0)), button->size()).adjusted(-3, -3, 3, 3);
        const QImage focused = nav.grab(region).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage own = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        other->setFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = nav.grab(region).toImage().convertToFormat(QImage::Format_RGB32);
        int changed = 0;
        for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y)
            for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x)
                if (testing_support::contrastRatio(QColor::fromRgb(focused.pixel(x, y)), QColor::fromRgb(unfocused.pixel(x, y))) >= 3.0)
                    ++changed;
        const int need = std::min(button->width(), button->height());
        QVERIFY2(changed >= need, qPrintable(QStringLiteral("%1 pixels changed by 3:1, need %2").arg(changed).arg(need)));

        // Where the circle is drawn: it is whole (as wide as it is high) and clear of the
        // button's edges.
        QRect drawn;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x) {
                const QColor c = QColor::fromRgb(own.pixel(x, y));
                if (c.red() > 200 && c.blue() > 200 && c.green() < 80)
                    drawn |= QRect(x, y, 1, 1);
            }
        QVERIFY(!drawn.isEmpty());
        QVERIFY2(QRect(QPoint(0, 0), own.size()).adjusted(3, 3, -3, -3).contains(drawn),
                 qPrintable(QStringLiteral("circle at %1,%2 %3x%4 in a button of %5x%6")
                                .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height()).arg(own.width()).arg(own.height())));
        QVERIFY2(drawn.width() >= drawn.height() - 2, qPrintable(QStringLiteral("circle cut: %1x%2").arg(drawn.width()).arg(drawn.height())));
        // The busy text fits beside it.
        QVERIFY(button->width() >= button->fontMetrics().horizontalAdvance(label) + drawn.width() + 8);
        button->setBusy(false);
    }

    // A button made busy keeps the size it had, and its neighbours keep their places, whatever
    // it showed (an icon alone, an icon and a short label, a label) and wherever it sits (a
    // row of a page, an app bar, a flat text button).
    void busyButtonKeepsItsSizeAndItsNeighboursPlaces_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("withIcon");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("onAppBar");
        QTest::newRow("icon alone") << QString() << true << QString() << false;
        QTest::newRow("icon alone, flat") << QString() << true << "flat" << false;
        QTest::newRow("icon alone, app bar") << QString() << true << QString() << true;
        QTest::newRow("icon and PDF, app bar") << "PDF" << true << QString() << true;
        QTest::newRow("icon and Refresh") << "Refresh" << true << QString() << false;
        QTest::newRow("label Tuma, primary") << "Tuma" << false << "primary" << false;
    }
    void busyButtonKeepsItsSizeAndItsNeighboursPlaces()
    {
        QFETCH(QString, label);
        QFETCH(bool, withIcon);
        QFETCH(QString, variant);
        QFETCH(bool, onAppBar);
        const QString sheetBefore = qApp->styleSheet();
        const QPalette paletteBefore = QApplication::palette();
        const bool darkBefore = style::darkTheme();
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheetBefore);
            QApplication::setPalette(paletteBefore);
            style::darkTheme() = darkBefore;
        });
        applyAppTheme(lightTheme());
        Navigator nav;
        auto* page = new QWidget();
        auto* column = new QVBoxLayout(page);
        auto* bar = new QFrame(page);
        if (onAppBar)
            bar->setProperty("appBar", true);
        auto* row = new QHBoxLayout(bar);
        auto* before = new QPushButton(QStringLiteral("Kabla"), bar);
        auto* button = new ui::BusyButton(label, bar);
        if (withIcon) {
            button->setIdleIcon(ui::icon(ui::Icon::Refresh, style::colours().brandText));
            button->setIconSize(QSize(22, 22));
        }
        if (!variant.isEmpty())
            ui::setVariant(button, variant);
        auto* after = new QPushButton(QStringLiteral("Baada"), bar);
        row->addStretch(1);
        row->addWidget(before);
        row->addWidget(button);
        row->addWidget(after);
        column->addWidget(bar);
        column->addStretch(1);
        nav.resize(600, 300);
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        QCoreApplication::processEvents();
        const QRect idle = button->geometry();
        const QRect beforeIdle = before->geometry();
        const QRect afterIdle = after->geometry();
        button->setBusy(true);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(button->geometry(), idle);
        QCOMPARE(before->geometry(), beforeIdle);
        QCOMPARE(after->geometry(), afterIdle);
        button->setBusy(false);
        QCoreApplication::processEvents();
        QCOMPARE(button->geometry(), idle);
    }
};
KELMO_TEST(TestBusyButton)

#include "tst_busy_button.moc"
