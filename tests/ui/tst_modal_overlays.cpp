// The keyboard around the navigator's overlays: Tab stays inside the topmost one, nothing
// beneath takes the focus or fires a shortcut, the first focus a page or overlay chose wins
// (else its first field), the focus returns where it was, and Enter presses a focused button.
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/app_bar.h"
#include "ui/card_button.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using testing_support::waitUntil;

namespace {

// A page with a back arrow and two fields, shown in an active window.
struct Screen {
    Navigator nav;
    QWidget* page = new QWidget();
    QLineEdit* first = new QLineEdit(page);
    QLineEdit* second = new QLineEdit(page);

    Screen()
    {
        auto* layout = new QVBoxLayout(page);
        first->setObjectName(QStringLiteral("first"));
        second->setObjectName(QStringLiteral("second"));
        layout->addWidget(first);
        layout->addWidget(second);
        nav.resize(800, 600);
        nav.push(page);
        nav.show();
    }
    bool active() { return QTest::qWaitForWindowActive(&nav); }
};

QWidget* focusNow() { return QApplication::focusWidget(); }

void keyOnFocus(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = focusNow();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(k), mods);
}

// An overlay body with the given number of buttons (the progress cover has none).
QFrame* overlayWith(int buttons, QList<QPushButton*>& out)
{
    auto* frame = new QFrame();
    auto* layout = new QVBoxLayout(frame);
    for (int i = 0; i < buttons; ++i) {
        auto* b = new QPushButton(QStringLiteral("B%1").arg(i), frame);
        b->setObjectName(QStringLiteral("button%1").arg(i));
        layout->addWidget(b);
        out << b;
    }
    return frame;
}

} // namespace

class TestModalOverlays : public QObject {
    Q_OBJECT

private slots:
    // Tab and Shift+Tab cycle through the overlay's controls and never reach the page; an
    // overlay without controls keeps the focus itself.
    void tabCyclesInsideTheTopOverlay_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("buttons");
        QTest::newRow("dialog") << int(Navigator::OverlayKind::Dialog) << 3;
        QTest::newRow("bottom sheet") << int(Navigator::OverlayKind::BottomSheet) << 2;
        QTest::newRow("progress cover") << int(Navigator::OverlayKind::ProgressCover) << 0;
    }
    void tabCyclesInsideTheTopOverlay()
    {
        QFETCH(int, kind);
        QFETCH(int, buttons);
        Screen s;
        QVERIFY(s.active());
        s.second->setFocus();
        QList<QPushButton*> controls;
        QFrame* overlay = overlayWith(buttons, controls);
        Navigator::OverlayOptions options;
        options.kind = Navigator::OverlayKind(kind);
        s.nav.openOverlay(overlay, options);
        QVERIFY(focusNow() == overlay || overlay->isAncestorOf(focusNow()));
        QList<QWidget*> visited;
        for (int i = 0; i < 7; ++i) {
            keyOnFocus(i < 4 ? Qt::Key_Tab : Qt::Key_Backtab);
            QVERIFY2(focusNow() == overlay || overlay->isAncestorOf(focusNow()),
                     qPrintable(focusNow() ? focusNow()->objectName() : QStringLiteral("<none>")));
            if (!visited.contains(focusNow()))
                visited << focusNow();
        }
        // Every control of the overlay was reached.
        QCOMPARE(visited.size(), qMax(1, buttons));
        // Typing goes nowhere beneath.
        QTest::keyClicks(focusNow(), QStringLiteral("12"));
        QCOMPARE(s.second->text(), QString());
        s.nav.closeAllOverlays();
    }

    // Nothing beneath the overlay takes the focus (a screen's own setFocus included) or fires
    // its shortcut; once the overlay is closed both work again.
    void nothingBeneathTakesFocusOrShortcuts()
    {
        Screen s;
        QVERIFY(s.active());
        int reloads = 0;
        auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), s.page);
        connect(reload, &QShortcut::activated, this, [&reloads] { ++reloads; });
        s.first->setFocus();
        keyOnFocus(Qt::Key_F5);
        QCOMPARE(reloads, 1);

        QList<QPushButton*> controls;
        QFrame* dialog = overlayWith(2, controls);
        s.nav.openOverlay(dialog, {});
        QCOMPARE(focusNow(), controls[0]);
        s.second->setFocus();
        QCOMPARE(focusNow(), controls[0]);
        keyOnFocus(Qt::Key_F5);
        QCOMPARE(reloads, 1);
        s.nav.closeOverlay(dialog);
        QVERIFY(waitUntil([&] { return focusNow() == s.first; }));
        keyOnFocus(Qt::Key_F5);
        QCOMPARE(reloads, 2);
    }

    // The first focus: what the overlay or page chose while it was built, else its first field,
    // else its first control outside the app bar.
    void theChosenFirstFocusWins()
    {
        Screen s;
        QVERIFY(s.active());

        // A dialog whose search field was given the focus before it opened.
        auto* body = new QWidget();
        auto* bodyLayout = new QVBoxLayout(body);
        auto* other = new QLineEdit(body);
        auto* search = new QLineEdit(body);
        bodyLayout->addWidget(other);
        bodyLayout->addWidget(search);
        QWidget* dialog = s.nav.makeDialog(QStringLiteral("Tafuta"), body, {{QStringLiteral("Sawa"), QStringLiteral("ok"), true}},
                                           QStringLiteral("chosen"));
        search->setFocus();
        s.nav.openOverlay(dialog, {});
        QCOMPARE(focusNow(), search);
        QTest::keyClicks(focusNow(), QStringLiteral("Mbe"));
        QCOMPARE(search->text(), QStringLiteral("Mbe"));
        s.nav.closeAllOverlays();

        // A dialog that chose nothing: its first field, not its title or its buttons.
        auto* field = new QLineEdit();
        QWidget* plain = s.nav.makeDialog(QStringLiteral("Jukumu"), field, {{QStringLiteral("Ghairi"), QStringLiteral("no"), false}},
                                          QStringLiteral("plain"));
        s.nav.openOverlay(plain, {});
        QCOMPARE(focusNow(), field);
        s.nav.closeAllOverlays();

        // A page built unparented that chose its second field.
        auto* page = new QWidget();
        auto* pageLayout = new QVBoxLayout(page);
        auto* name = new QLineEdit(page);
        auto* phone = new QLineEdit(page);
        pageLayout->addWidget(name);
        pageLayout->addWidget(phone);
        phone->setFocus();
        s.nav.push(page);
        QCOMPARE(focusNow(), phone);

        // A page with an app bar and a button before its field: the field.
        auto* scaffold = new PageScaffold(QStringLiteral("Fomu"));
        auto* scaffoldLayout = new QVBoxLayout(scaffold->body());
        auto* help = new QPushButton(QStringLiteral("Msaada"), scaffold->body());
        auto* amount = new QLineEdit(scaffold->body());
        scaffoldLayout->addWidget(help);
        scaffoldLayout->addWidget(amount);
        s.nav.push(scaffold);
        QCOMPARE(focusNow(), amount);

        // A page with controls only: the first one below the app bar, not the back arrow.
        auto* list = new PageScaffold(QStringLiteral("Orodha"));
        auto* listLayout = new QVBoxLayout(list->body());
        auto* open = new QPushButton(QStringLiteral("Fungua"), list->body());
        listLayout->addWidget(open);
        s.nav.push(list);
        QCOMPARE(focusNow(), open);
    }

    // A page that names its first field as its focus proxy: the field gets the first focus, and
    // Tab from the last control goes on to the app bar (the back arrow, then the bar's action)
    // and back to the field, never skipping the bar; Shift+Tab walks the same way back.
    void tabReachesTheAppBarOfAPageWithAFocusProxy()
    {
        Screen s;
        QVERIFY(s.active());
        auto* scaffold = new PageScaffold(QStringLiteral("Fomu"));
        QToolButton* action = scaffold->appBar()->addAction(QStringLiteral("Pakia upya"), QStringLiteral("reload"));
        auto* layout = new QVBoxLayout(scaffold->body());
        auto* name = new QLineEdit(scaffold->body());
        auto* save = new QPushButton(QStringLiteral("Hifadhi"), scaffold->body());
        layout->addWidget(name);
        layout->addWidget(save);
        scaffold->setFocusProxy(name);
        s.nav.push(scaffold);
        QCOMPARE(focusNow(), name);
        // Tab goes round the page's controls once and comes back to the field.
        QList<QWidget*> forward;
        for (int i = 0; i < 10 && (forward.isEmpty() || forward.last() != name); ++i) {
            keyOnFocus(Qt::Key_Tab);
            forward << focusNow();
        }
        QCOMPARE(forward.last(), name);
        QCOMPARE(forward.size(), 4);
        QVERIFY(forward.contains(save));
        QVERIFY(forward.contains(scaffold->appBar()->backButton()));
        QVERIFY(forward.contains(action));
        // Shift+Tab: the same round the other way.
        forward.prepend(name);
        for (int i = forward.size() - 2; i >= 0; --i) {
            keyOnFocus(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusNow(), forward[i]);
        }
    }

    // A page pushed above an open sheet has the keyboard; popping it gives the keyboard back
    // to the sheet, where it was.
    void aPagePoppedGivesTheKeyboardBackToTheSheet()
    {
        Screen s;
        QVERIFY(s.active());
        QList<QPushButton*> controls;
        QFrame* sheet = overlayWith(2, controls);
        Navigator::OverlayOptions options;
        options.kind = Navigator::OverlayKind::BottomSheet;
        s.nav.openOverlay(sheet, options);
        controls[1]->setFocus();
        auto* above = new QLineEdit();
        s.nav.push(above);
        QCOMPARE(focusNow(), above);
        keyOnFocus(Qt::Key_Tab);
        QVERIFY(!sheet->isAncestorOf(focusNow()));
        QVERIFY(s.nav.pop());
        QVERIFY(waitUntil([&] { return focusNow() == controls[1]; }));
        s.nav.closeAllOverlays();
    }

    // Closing an overlay gives the focus back where it was: a dialog over a sheet to the
    // sheet's button, the sheet to the page's field (Escape closes both).
    void focusReturnsWhereItWas()
    {
        Screen s;
        QVERIFY(s.active());
        s.second->setFocus();
        QList<QPushButton*> sheetButtons;
        QFrame* sheet = overlayWith(2, sheetButtons);
        Navigator::OverlayOptions sheetOptions;
        sheetOptions.kind = Navigator::OverlayKind::BottomSheet;
        sheetOptions.dismissible = true;
        s.nav.openOverlay(sheet, sheetOptions);
        keyOnFocus(Qt::Key_Tab);
        QCOMPARE(focusNow(), sheetButtons[1]);
        QList<QPushButton*> dialogButtons;
        QFrame* dialog = overlayWith(1, dialogButtons);
        Navigator::OverlayOptions dialogOptions;
        dialogOptions.dismissible = true;
        s.nav.openOverlay(dialog, dialogOptions);
        QCOMPARE(focusNow(), dialogButtons[0]);
        keyOnFocus(Qt::Key_Escape);
        QCOMPARE(s.nav.topOverlay(), sheet);
        QVERIFY(waitUntil([&] { return focusNow() == sheetButtons[1]; }));
        keyOnFocus(Qt::Key_Escape);
        QVERIFY(s.nav.overlays().isEmpty());
        QVERIFY(waitUntil([&] { return focusNow() == s.second; }));
    }

    // Enter or Return on a focused button presses it, whatever kind of button it is; a check
    // box keeps Space for ticking and ignores Enter.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::newRow("push button, Return") << "push" << int(Qt::Key_Return) << 1;
        QTest::newRow("push button, Enter") << "push" << int(Qt::Key_Enter) << 1;
        QTest::newRow("tool button, Return") << "tool" << int(Qt::Key_Return) << 1;
        QTest::newRow("card, Return") << "card" << int(Qt::Key_Return) << 1;
        QTest::newRow("check box, Return") << "check" << int(Qt::Key_Return) << 0;
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, presses);
        Screen s;
        QVERIFY(s.active());
        QAbstractButton* button = nullptr;
        if (kind == QLatin1String("push"))
            button = new QPushButton(QStringLiteral("INGIA"), s.page);
        else if (kind == QLatin1String("tool"))
            button = new QToolButton(s.page);
        else if (kind == QLatin1String("card"))
            button = new CardButton(s.page);
        else
            button = new QCheckBox(QStringLiteral("Ndiyo"), s.page);
        button->setFocusPolicy(Qt::StrongFocus);
        s.page->layout()->addWidget(button);
        button->show();
        int pressed = 0;
        connect(button, &QAbstractButton::clicked, this, [&pressed] { ++pressed; });
        button->setFocus();
        QCOMPARE(focusNow(), button);
        QTest::keyClick(button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(pressed, presses);
        if (auto* check = qobject_cast<QCheckBox*>(button))
            QVERIFY(!check->isChecked());
        // A disabled button takes no press.
        button->setEnabled(false);
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(pressed, presses);
    }
};
KELMO_TEST(TestModalOverlays)

#include "tst_modal_overlays.moc"
