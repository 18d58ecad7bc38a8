// Real screens and shared pickers used by keyboard alone: the offering form filled and sent by
// keys, with Tab kept inside its progress cover; Enter on the focused sign-in button; the
// searchable picker's search field and highlighted row; the date picker's keys.
#include "branches/contribution_ledger.h"
#include "branches/offerings_page.h"
#include "core_signin/signin_fixture.h"
#include "members/searchable_picker.h"
#include "support/navigator_window.h"
#include "support/test_registry.h"
#include "ui/date_picker.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QListWidget>
#include <QTest>

using testing_support::waitUntil;

namespace {

QWidget* focused() { return QApplication::focusWidget(); }

// A key on whatever has the focus, as a user types it.
void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The focus is read afresh for each key, so a run of presses follows the focus wherever the
    // previous key moved it.
    QWidget* target = focused();
    // A failed check here returns from this helper alone: the failure is recorded and the calling
    // test carries on with its next line.
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key), mods);
}

// A widget is not its own ancestor, so the area itself is compared first. No focus at all counts
// as outside; the area must not be null.
bool isInside(const QWidget* w, const QWidget* area) { return w && (w == area || area->isAncestorOf(w)); }

QCalendarWidget* openCalendar(Navigator* nav)
{
    // Looks through the open overlays, not the page, so a null result also tells a test that the
    // date picker has closed.
    for (QWidget* o : nav->overlays())
        if (auto* c = o->findChild<QCalendarWidget*>(QStringLiteral("datePickerCalendar")))
            return c;
    return nullptr;
}

} // namespace

// The "keys" column of the date picker test travels as a QList<int> through addColumn and QFETCH,
// which need its metatype. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<int>)

class TestKeyboardScreens : public QObject {
    Q_OBJECT

private slots:
    void init() { testing_support::resetApplicationState(); }
    // Runs after each test and each data row, even one cut short by a failed check, so a fixed day
    // never leaks into the next.
    void cleanup() { ContributionLedger::setTodayForTesting(std::nullopt); }

    // The offering form from its first field to its post by keys alone; while the post waits,
    // Tab stays on the progress cover, typing reaches no field and Enter posts nothing again.
    void theOfferingFormByKeysUnderItsCover()
    {
        // The day is fixed because the arrow keys below count from it.
        ContributionLedger::setTodayForTesting(QDate(2026, 12, 15));
        NavigatorWindow w;
        w.servers.primary.route(QStringLiteral("pata_matawi.php"), FakeReply::json(Json::array({"Nyibuko", "Iyunga"})));
        // The late reply keeps the progress cover up while the keys below are tried against it; an
        // immediate one could take it away first.
        w.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::json({{"success", true}}).after(700));
        auto* page = w.open<OfferingsPage>();
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(w.servers.primary.waitForRequestsTo(QStringLiteral("pata_matawi.php"), 1));
        auto* branch = page->findChild<QWidget*>(QStringLiteral("branchField"));
        auto* amountBox = page->findChild<QWidget*>(QStringLiteral("amountField"));
        auto* service = page->findChild<QComboBox*>();
        QVERIFY(branch && amountBox && service);

        // Nothing in the test sets the focus: the opened form must have put it in the branch field
        // itself.
        QVERIFY(isInside(focused(), branch));
        QTest::keyClicks(focused(), QStringLiteral("MBALIZI"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), service);
        // A closed combo box steps to an item on Down without opening its list; its index is -1
        // while nothing is chosen.
        press(Qt::Key_Down);
        QVERIFY(service->currentIndex() >= 0);
        press(Qt::Key_Tab);
        QVERIFY(isInside(focused(), page->findChild<QWidget*>(QStringLiteral("dateField"))));
        press(Qt::Key_Space);
        QCalendarWidget* calendar = nullptr;
        // The condition stores the calendar as it polls, so the pointer is set once the wait
        // succeeds.
        QVERIFY(waitUntil([&] { return (calendar = openCalendar(w.nav)) != nullptr; }));
        QVERIFY(isInside(focused(), calendar));
        // Left goes back a day and Up a week: 15 December becomes 14, then 7.
        press(Qt::Key_Left);
        press(Qt::Key_Up);
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 7));
        press(Qt::Key_Return);
        auto* dateText = page->findChild<QLabel*>(QStringLiteral("dateFieldText"));
        QVERIFY(waitUntil([&] { return dateText->text() == QLatin1String("2026-12-07"); }));
        QVERIFY(!openCalendar(w.nav));
        // This Tab starts from the date field, so it depends on the closed picker having given the
        // focus back there.
        press(Qt::Key_Tab);
        QVERIFY(isInside(focused(), amountBox));
        // Kept as a pointer, since the field's text is read again later, when the focus is on the
        // cover.
        QLineEdit* amount = qobject_cast<QLineEdit*>(focused());
        QVERIFY(amount);
        QTest::keyClicks(amount, QStringLiteral("500"));
        press(Qt::Key_Return);
        QVERIFY(w.nav->isProgressCoverShown());

        // Five steps forward, then three back, so the focus would leave the cover if either
        // direction had a way out.
        for (int i = 0; i < 8; ++i) {
            press(i < 5 ? Qt::Key_Tab : Qt::Key_Backtab);
            QVERIFY2(!isInside(focused(), page), qPrintable(focused()->objectName()));
        }
        // Had these keys reached the form, the amount would read 5009 and Return could have sent a
        // second post.
        QTest::keyClicks(focused(), QStringLiteral("9"));
        press(Qt::Key_Return);
        QCOMPARE(amount->text(), QStringLiteral("500"));
        QVERIFY(w.waitForMessages(1));
        QVERIFY(waitUntil([&] { return !w.nav->isProgressCoverShown(); }));
        // Counted only after the message has come and the cover has gone, so a repeated post sent
        // meanwhile would show up here.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("hifadhi_sadaka.php")), 1);
        const RecordedRequest post = w.servers.primary.requestsTo(QStringLiteral("hifadhi_sadaka.php")).first();
        QCOMPARE(post.form().queryItemValue(QStringLiteral("tarehe")), QStringLiteral("2026-12-07"));
        QCOMPARE(post.form().queryItemValue(QStringLiteral("kiasi")), QStringLiteral("500"));
    }

    // Enter on the focused "INGIA" signs in, as Enter in the password field does.
    void enterOnTheFocusedSignInButtonSignsIn()
    {
        resetApplicationState();
        SignInWindow w;
        // A refused sign-in is enough: the test looks for the request and the message that
        // follows, not for a session.
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json{{"success", false}}));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto* email = w.find<QLineEdit>("emailField");
        auto* password = w.find<QLineEdit>("passwordField");
        auto* button = w.find<QPushButton>("loginButton");
        QVERIFY(email && password && button);
        QTest::keyClicks(email, QStringLiteral("mwalimu@kelmo.org"));
        QTest::keyClicks(password, QStringLiteral("siri123"));
        // The typing left the focus to chance, so it is moved explicitly; Return must act on the
        // button and not on the password field.
        button->setFocus();
        QCOMPARE(focused(), button);
        press(Qt::Key_Return);
        QVERIFY(w.servers.primary.waitForRequestsTo(QStringLiteral("login.php"), 1));
        QVERIFY(w.waitForMessages(1));
        // One press must give one request, not one from the button and another from the window.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("login.php")), 1);
    }

    // The searchable picker opens by keys with the focus in its search field; the arrows move
    // the highlight over the rows the search leaves, Enter picks the highlighted row (from the
    // search field or from the list), and the focus comes back to the picker.
    void theSearchablePickerByKeys()
    {
        NavigatorWindow w;
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        auto* picker = new SearchablePicker(page);
        picker->setObjectName(QStringLiteral("regionPicker"));
        picker->setLabel(QStringLiteral("Mkoa (Tafuta)"));
        picker->setItems({QStringLiteral("Arusha"), QStringLiteral("Dar es Salaam"), QStringLiteral("Dodoma"), QStringLiteral("Mbeya")});
        layout->addWidget(picker);
        // A second control on the page gives the returning focus somewhere else it could wrongly
        // land.
        layout->addWidget(new QLineEdit(page));
        QStringList picked;
        connect(picker, &SearchablePicker::picked, this, [&picked](const QString& v) { picked << v; });
        w.nav->push(page);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        picker->setFocus();

        press(Qt::Key_Return);
        QVERIFY(waitUntil([&] { return w.nav->topOverlay() != nullptr; }));
        auto* search = w.nav->topOverlay()->findChild<QLineEdit*>(QStringLiteral("pickerSearch"));
        QVERIFY(search);
        QCOMPARE(focused(), search);
        // The search ignores case: "d" leaves Dar es Salaam and Dodoma. The first row left starts
        // highlighted, so one Down reaches Dodoma.
        QTest::keyClicks(focused(), QStringLiteral("d"));
        QCOMPARE(search->text(), QStringLiteral("d"));
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !picked.isEmpty(); }));
        QCOMPARE(picked, QStringList{QStringLiteral("Dodoma")});
        QVERIFY(waitUntil([&] { return focused() == picker; }));

        // Again, this time from the list itself.
        press(Qt::Key_Space);
        QVERIFY(waitUntil([&] { return w.nav->topOverlay() != nullptr; }));
        auto* list = w.nav->topOverlay()->findChild<QListWidget*>(QStringLiteral("pickerList"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), list);
        // The reopened list is unfiltered and starts on Arusha: two Downs pass Dar es Salaam and
        // stop on Dodoma.
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        QVERIFY(waitUntil([&] { return picked.size() == 2; }));
        QCOMPARE(picked.last(), QStringLiteral("Dodoma"));
    }

    // The date picker by keys: arrows move the day, Page Up and Page Down the month, Enter or
    // "Sawa" picks, Escape gives nothing.
    void theDatePickerByKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QDate>("picked");
        const QList<int> none;
        // Each row starts from 10 March 2026, the initial date set in the test. Down then Left,
        // for instance, gives 17 and then 16 March.
        QTest::newRow("right, Enter") << QList<int>{Qt::Key_Right, Qt::Key_Return} << QDate(2026, 3, 11);
        QTest::newRow("down, left, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Left, Qt::Key_Return} << QDate(2026, 3, 16);
        QTest::newRow("page down, Enter") << QList<int>{Qt::Key_PageDown, Qt::Key_Return} << QDate(2026, 4, 10);
        QTest::newRow("page up, keypad Enter") << QList<int>{Qt::Key_PageUp, Qt::Key_Enter} << QDate(2026, 2, 10);
        // Up gives 3 March; the first Tab stops on "Ghairi" and the second on "Sawa", so Return
        // confirms the moved day.
        QTest::newRow("up, Tab to Sawa, Return") << QList<int>{Qt::Key_Up, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}
                                                 << QDate(2026, 3, 3);
        // An invalid QDate stands for no pick, matching the value_or fallback in the test.
        QTest::newRow("right, Escape") << QList<int>{Qt::Key_Right, Qt::Key_Escape} << QDate();
        QTest::newRow("Tab to Ghairi, Return") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << QDate();
    }
    void theDatePickerByKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QDate, picked);
        NavigatorWindow w;
        auto* field = new QLineEdit();
        w.nav->push(field);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        date_picker::Options options;
        // The limits lie well outside every date the rows reach, so they never hold back a key.
        options.firstDate = QDate(2026, 1, 1);
        options.initialDate = QDate(2026, 3, 10);
        options.lastDate = QDate(2026, 12, 31);
        // The calendar must be open as soon as show returns; the task stays pending while the keys
        // are pressed and is run to its end afterwards.
        auto task = date_picker::show(w.nav, options);
        QVERIFY(openCalendar(w.nav));
        for (int k : keys)
            press(k, k == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        const std::optional<QDate> result = testing_support::runTask(std::move(task), 3000);
        QCOMPARE(result.value_or(QDate()), picked);
        // Checked for every row, so the focus must return to the field after a cancelled picker as
        // well as after a pick.
        QVERIFY(waitUntil([&] { return focused() == field; }));
    }
};
KELMO_TEST(TestKeyboardScreens)

#include "tst_keyboard_screens.moc"
