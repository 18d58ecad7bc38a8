// The delegate form and the delegate report used as a user would: the branch names offered,
// what reaches "sajili_wajumbe_mkutano.php" and how each reply ends, the button while a
// request runs, and the report's zone filter, search, count and error texts.
#include "core/submissions_in_flight.h"
#include "branches/branch_record.h"
#include "branches/card_list.h"
#include "branches/wajumbe_mkutano_mkuu_page.h"
#include "branches/wajumbe_mkutano_mkuu_report_page.h"
#include "branches_report/busy_press.h"
#include "core_shell/close_cases.h"
#include "support/screen_window.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <optional>

using namespace std::chrono_literals;
using testing_support::waitUntil;

// Lets a FakeReply travel inside a QVariant, which addColumn<FakeReply>() and QFETCH need. It has
// to stand at global scope and before the first data table that uses the type.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// Seven rows that come down to four names: "NYIBUKO" arrives twice once trimmed, one name is blank
// and one row has no "jina_tawi" at all. The count of 4 expected after a refresh rests on this.
const Json kBranches = Json::array({Json{{"jina_tawi", "NYIBUKO"}}, Json{{"jina_tawi", "  NYIBUKO "}}, Json{{"jina_tawi", ""}},
                                    Json{{"jina_tawi", "mwanjelwa"}}, Json{{"jina_tawi", "Iyunga"}}, Json{{"id", 4}},
                                    Json{{"jina_tawi", "ILOMBA"}}});

// Opens the delegate form on fake servers. The routes are set before the page is opened because
// the page asks for the branch names by itself on opening.
struct FormScreen : ScreenWindow {
    WajumbeMkutanoMkuuPage* page = nullptr;
    // The default wraps the names in "data" while several tests pass the bare array; the form must
    // take both shapes. The default submit reply is a plain success.
    explicit FormScreen(const FakeReply& branches = FakeReply::json(Json{{"data", kBranches}}),
                        const FakeReply& reply = FakeReply::json({{"success", true}}), Host where = Host::Plain)
        : ScreenWindow(where)
    {
        servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), branches);
        servers.primary.route(QStringLiteral("sajili_wajumbe_mkutano.php"), reply);
        page = open<WajumbeMkutanoMkuuPage>();
    }
    // Waits for the request and then for the refresh button to be enabled, which happens once the
    // reply has been handled, good or bad. It covers the first load only; after a refresh a test
    // waits for request number 2 itself.
    bool namesLoaded()
    {
        return servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 1)
               && waitUntil([&] { return find<QAbstractButton>(QStringLiteral("faraghaRefreshButton"))->isEnabled(); });
    }
    // Clicks the branch field and waits for the pop-up's list. The pointer is assigned inside the
    // condition, so isVisible() is asked only of a list that was found.
    QListWidget* openPicker()
    {
        QTest::mouseClick(find(QStringLiteral("faraghaField")), Qt::LeftButton);
        QListWidget* list = nullptr;
        waitUntil([&] { return (list = find<QListWidget>(QStringLiteral("faraghaList"))) && list->isVisible(); });
        return list;
    }
    // Reads each item the widget holds, hidden ones included, so the tests that call it after a
    // search expect the picker to take non-matching names out of the list, not merely hide them.
    QStringList offered(QListWidget* list) const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Needs the names loaded first. A failing QVERIFY returns from this helper only: the failure
    // is recorded, but the calling test runs on.
    void pickBranch(const QString& name)
    {
        QListWidget* list = openPicker();
        QVERIFY(list);
        const auto items = list->findItems(name, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        // Emits the list's signal directly instead of clicking with the mouse, so the item need
        // not be scrolled into view.
        list->itemClicked(items.first());
        // The choice reaches the field once the pop-up's end has been delivered.
        QVERIFY(waitUntil([&] { return text(QStringLiteral("faraghaFieldText")) == name; }));
    }
    // Gives all four fields a valid value, so that a press on submit sends. The blanks around the
    // name are deliberate: the request must carry it trimmed while the field keeps it as typed.
    // Call namesLoaded() first, since "ILOMBA" must be in the picker.
    void fill()
    {
        type(QStringLiteral("majinaField"), QStringLiteral("  Yohana Petro Mwakyusa "));
        choose(QStringLiteral("kandaField"), QStringLiteral("MBEYA"));
        pickBranch(QStringLiteral("ILOMBA"));
        choose(QStringLiteral("nafasiField"), QStringLiteral("KUHANI"));
    }
};

// Opens the report with one canned reply, routed before the page exists because the report loads
// by itself on opening.
struct ReportScreen : ScreenWindow {
    WajumbeMkutanoMkuuReportPage* page = nullptr;
    explicit ReportScreen(const FakeReply& reply)
    {
        servers.primary.route(QStringLiteral("pata_wajumbe_mkutano.php"), reply);
        page = open<WajumbeMkutanoMkuuReportPage>();
    }
    // The request is awaited before the spinner is looked at; otherwise a spinner that is not up
    // yet would pass for a finished load.
    bool loaded()
    {
        return servers.primary.waitForRequestsTo(QStringLiteral("pata_wajumbe_mkutano.php"), 1)
               && waitUntil([&] { return !shown(QStringLiteral("loadingSpinner")); });
    }
    // Gives the titles as the user sees them: a hidden list counts as no titles, even if its model
    // still holds rows. The model is read after zone and search have been applied.
    QStringList titles() const
    {
        auto* list = find<card_list::CardListView>(QStringLiteral("delegateList"));
        QStringList out;
        if (!list->isVisible())
            return out;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            out << list->model()->index(i, 0).data().toString();
        return out;
    }
    // An empty result stands for a hidden line, which is how the tests check that no count is
    // shown.
    QString countLine() const
    {
        auto* line = find<QLabel>(QStringLiteral("countLine"));
        return line->isVisible() ? line->text() : QString();
    }
    // Returns the error text if it is shown, else the empty-list text, else nothing; an error
    // therefore wins if both are visible.
    QString bodyText() const
    {
        for (const char* name : {"errorText", "emptyText"})
            if (shown(QString::fromLatin1(name)))
                return text(QString::fromLatin1(name));
        return QString();
    }
    // Replaces the search text and returns after the page has filtered. An empty string types no
    // keys, so the clear() alone lifts the search.
    void search(const QString& typed)
    {
        auto* edit = find<QLineEdit>(QStringLiteral("searchField"));
        edit->clear();
        QTest::keyClicks(edit, typed);
        // Taking the page's own constant keeps the wait right if the pause changes; the 80 ms on
        // top leave the timer room to fire.
        QTest::qWait(WajumbeMkutanoMkuuReportPage::kSearchPauseMs + 80);
    }
};

// Builds one report row. Each row gets id 1, so the tests tell rows apart by name only.
Json delegate(const char* name, const char* kanda, const char* faragha, const char* nafasi)
{
    return Json{{"majina", name}, {"kanda", kanda}, {"faragha", faragha}, {"nafasi", nafasi}, {"id", 1}};
}

} // namespace

// Every test builds its own screen with its own fake servers, so replies and request counts do not
// carry over. As a Q_OBJECT class in a .cpp file, it needs the .moc include at the end.
class WajumbeTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each data row, not just around each test function,
    // so every row starts from a reset state.
    void init() { testing_support::resetApplicationState(); }
    // Runs after a failed test as well, so the shortened bound set by replies() cannot reach the
    // tests that follow.
    void cleanup() { branch_record::resetRequestTimeout(); }

    void branchNamesOffered()
    {
        FormScreen s;
        QVERIFY(s.namesLoaded());
        QListWidget* list = s.openPicker();
        QVERIFY(list);
        // Trimmed, without blanks or repeats, in character-code order (upper case first).
        QCOMPARE(s.offered(list), (QStringList{"ILOMBA", "Iyunga", "NYIBUKO", "mwanjelwa"}));
        auto* search = s.find<QLineEdit>(QStringLiteral("faraghaSearch"));
        QCOMPARE(search->placeholderText(), QStringLiteral("Tafuta faragha"));
        // The typed text is trimmed and compared without regard to case: "  YUN " finds the "yun"
        // in "Iyunga".
        QTest::keyClicks(search, QStringLiteral("  YUN "));
        QCOMPARE(s.offered(list), QStringList{"Iyunga"});
        search->setText(QStringLiteral("yun"));
        QCOMPARE(s.offered(list), QStringList{"Iyunga"});
        // The match may lie anywhere in the name: "NYIBUKO" stays for its inner I, and only
        // "mwanjelwa" drops out.
        search->setText(QStringLiteral("I"));
        QCOMPARE(s.offered(list), (QStringList{"ILOMBA", "Iyunga", "NYIBUKO"}));
        // Enter without any arrow key takes the first of the three names left and closes the
        // picker.
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return s.text(QStringLiteral("faraghaFieldText")) == QStringLiteral("ILOMBA"); }));
        QVERIFY(!s.shown(QStringLiteral("faraghaPicker")));
    }

    // The picker opens with the focus in its search field (typed text goes into it); Up and
    // Down there move the highlighted name and Enter picks the highlighted one.
    void thePickerByKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("picked");
        // The test types "i" first, which leaves ILOMBA, Iyunga and NYIBUKO with the first
        // highlighted. From index 0, down down up gives 0 + 1 + 1 - 1 = 1, so Iyunga.
        QTest::newRow("none") << QList<int>{} << QStringLiteral("ILOMBA");
        QTest::newRow("down") << QList<int>{Qt::Key_Down} << QStringLiteral("Iyunga");
        QTest::newRow("down down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << QStringLiteral("NYIBUKO");
        QTest::newRow("down down up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << QStringLiteral("Iyunga");
    }
    void thePickerByKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, picked);
        FormScreen s;
        // Keyboard focus is only given in an active window, so the hasFocus() checks below depend
        // on this.
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        QVERIFY(s.namesLoaded());
        QWidget* field = s.find(QStringLiteral("faraghaField"));
        field->setFocus();
        // Opens the picker with Space from the focused field, the keyboard counterpart of the
        // click in openPicker().
        QTest::keyClick(field, Qt::Key_Space);
        QLineEdit* search = nullptr;
        QVERIFY(waitUntil([&] { return (search = s.find<QLineEdit>(QStringLiteral("faraghaSearch"))) && search->isVisible(); }));
        QVERIFY(waitUntil([&] { return search->hasFocus(); }));
        // The key goes to whichever widget has the focus, not to the search field by name, so the
        // next check proves that typing lands there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("i"));
        QCOMPARE(search->text(), QStringLiteral("i"));
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // The arrows move the highlight in the list while the focus stays in the search field;
        // otherwise typing could not go on after them.
        QCOMPARE(QApplication::focusWidget(), search);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return s.text(QStringLiteral("faraghaFieldText")) == picked; }));
        QVERIFY(!s.shown(QStringLiteral("faraghaPicker")));
        // Once the picker is closed the focus must be back on the field that opened it, or a
        // keyboard user would lose their place.
        QVERIFY(field->hasFocus());
    }

    // A button that starts a request is busy while it runs: it keeps the focus, a second Space
    // or Enter on it sends nothing more, and once the reply is in it takes presses again with
    // the focus still on it.
    void requestButtonsKeepTheFocusWhileBusy_data()
    {
        QTest::addColumn<bool>("report");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("script");
        QTest::addColumn<FakeReply>("reply");
        // Each reply is held back 1500 ms, so that the extra key presses fall while the request is
        // still running.
        QTest::newRow("the form's names") << false << QStringLiteral("faraghaRefreshButton") << QStringLiteral("pata_taarifa_za_tawi.php")
                                          << FakeReply::json(kBranches).after(1500);
        QTest::newRow("the form's submit") << false << QStringLiteral("submitButton") << QStringLiteral("sajili_wajumbe_mkutano.php")
                                           << FakeReply::json({{"success", false}}).after(1500);
        QTest::newRow("the report's refresh") << true << QStringLiteral("refreshButton") << QStringLiteral("pata_wajumbe_mkutano.php")
                                              << FakeReply::json(Json::array()).after(1500);
    }
    void requestButtonsKeepTheFocusWhileBusy()
    {
        QFETCH(bool, report);
        QFETCH(QString, button);
        QFETCH(QString, script);
        QFETCH(FakeReply, reply);
        // Only one of the two screens is built per row. The optionals live for the whole function,
        // so the pointer s into one of them stays valid to the end.
        std::optional<ReportScreen> reportScreen;
        std::optional<FormScreen> formScreen;
        ScreenWindow* s = nullptr;
        if (report) {
            s = &reportScreen.emplace(FakeReply::json(Json::array()));
            QVERIFY(reportScreen->loaded());
        } else {
            s = &formScreen.emplace();
            QVERIFY(formScreen->namesLoaded());
            // Without a filled form, the submit button would stop at validation and send no
            // request to be busy with.
            formScreen->fill();
        }
        s->window.activateWindow();
        // The slow reply is routed only after the first load has finished, so the opening request
        // is quick and just the pressed one is delayed.
        s->servers.primary.route(script, reply);
        branch_tests::pressWhileBusy(s->find<QAbstractButton>(button), s->servers.primary, script);
    }

    void branchNameFailuresAreSilent_data()
    {
        QTest::addColumn<FakeReply>("reply");
        // The body holds perfectly good names, yet the error status alone must keep them out of
        // the list.
        QTest::newRow("status 500") << FakeReply::json(kBranches, 500);
        QTest::newRow("a blank body") << FakeReply::text("   ", 200, "application/json");
        QTest::newRow("not JSON") << FakeReply::text("<html/>");
        // The array is valid but sits under "rows"; only a bare array or one under "data" is read
        // as names.
        QTest::newRow("another shape") << FakeReply::json(Json{{"rows", kBranches}});
        QTest::newRow("a dropped connection") << FakeReply::drop();
    }
    void branchNameFailuresAreSilent()
    {
        QFETCH(FakeReply, reply);
        FormScreen s(reply);
        // Holds for failed loads too, because the refresh button is enabled again whatever the
        // reply was.
        QVERIFY(s.namesLoaded());
        QVERIFY(s.messages.isEmpty());
        QListWidget* list = s.openPicker();
        QVERIFY(list);
        // After a failure the picker still opens, with nothing in it, rather than refusing or
        // showing an error.
        QCOMPARE(list->count(), 0);
        // The open picker is an overlay over the form, so it is closed before the refresh button
        // is pressed.
        s.nav->closeAllOverlays();
        // The refresh button asks again, and a good reply then fills the list.
        s.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), FakeReply::json(kBranches));
        s.press(QStringLiteral("faraghaRefreshButton"));
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 2));
        QVERIFY(waitUntil([&] { return s.find<QAbstractButton>(QStringLiteral("faraghaRefreshButton"))->isEnabled(); }));
        // The list is looked up again by opening the picker anew; the earlier pointer belongs to
        // the pop-up that was closed.
        list = s.openPicker();
        QCOMPARE(list->count(), 4);
    }

    void theRefreshButtonWaitsForTheNames()
    {
        // The 300 ms delay gives the test time to see the loading mark and the disabled button
        // before the names arrive.
        FormScreen s(FakeReply::json(kBranches).after(300));
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("faraghaLoading")); }));
        QVERIFY(!s.find<QAbstractButton>(QStringLiteral("faraghaRefreshButton"))->isEnabled());
        QVERIFY(s.namesLoaded());
        QVERIFY(!s.shown(QStringLiteral("faraghaLoading")));
    }

    void validation()
    {
        FormScreen s;
        QVERIFY(s.namesLoaded());
        // A name of blanks only counts as missing, just like an empty one.
        s.type(QStringLiteral("majinaField"), QStringLiteral("   "));
        s.press(QStringLiteral("submitButton"));
        QCOMPARE(s.error(QStringLiteral("majinaField")), QStringLiteral("Weka majina ya mjumbe"));
        QCOMPARE(s.error(QStringLiteral("kandaField")), QStringLiteral("Chagua kanda ya mjumbe"));
        QCOMPARE(s.error(QStringLiteral("faraghaField")), QStringLiteral("Weka Faragha ya mjumbe"));
        QCOMPARE(s.error(QStringLiteral("nafasiField")), QStringLiteral("Chagua nafasi ya mjumbe"));
        // All four errors show at once from a single press, and nothing may have reached the
        // server.
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("sajili_wajumbe_mkutano.php")), 0);
        QCOMPARE(s.items(QStringLiteral("kandaField")).size(), 8);
        QCOMPARE(s.items(QStringLiteral("nafasiField")),
                 (QStringList{"NABII", "KUHANI", "MTENDAKAZI", "KWAYA", "MWALIKWA", "MANABII WA KIPINDI CHA ASUBUHI"}));
    }

    // Three endings: Success when "success" is the boolean true, Warning when a 200 answer cannot
    // be read, and Error for refusals, error statuses and missing answers. Only an Error keeps the
    // form for another try.
    void replies_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind"); // the form is emptied unless the message is an error
        // The kinds are carried as int to fit the int column, and replies() casts them back for
        // its comparison.
        const int saved = int(SnackBar::Kind::Success);
        const int failed = int(SnackBar::Kind::Error);
        const int done = int(SnackBar::Kind::Warning);
        const QString mayBeThere = QStringLiteral("Hatukupata jibu kamili la server: huenda mjumbe huyu tayari amesajiliwa. "
                                                  "Angalia orodha ya wajumbe kabla ya kusajili tena.");
        const QString ranUnread = QStringLiteral("Mjumbe amefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                                 "Angalia orodha ya wajumbe kabla ya kusajili tena.");
        QTest::newRow("success without a message")
            << FakeReply::json({{"success", true}}) << "Mjumbe amesajiliwa kikamilifu." << saved;
        QTest::newRow("success with the server's message")
            << FakeReply::json({{"success", true}, {"message", "Amesajiliwa"}}) << "Amesajiliwa" << saved;
        // The text "true" is not the boolean true, so this counts as a refusal and gets the
        // general failure message.
        QTest::newRow("success as a text") << FakeReply::json({{"success", "true"}}) << "Imeshindwa kusajili mjumbe." << failed;
        QTest::newRow("refused with a message")
            << FakeReply::json({{"success", false}, {"message", "Mjumbe yupo tayari"}}) << "Mjumbe yupo tayari" << failed;
        // An empty message is treated like a missing one, so the user never gets a blank notice.
        QTest::newRow("an empty message") << FakeReply::json({{"success", false}, {"message", ""}})
                                          << "Imeshindwa kusajili mjumbe." << failed;
        // The status outranks the body: "success": true under 500 is still a failure, and the
        // status number is put in the message.
        QTest::newRow("status 500") << FakeReply::json({{"success", true}}, 500)
                                    << "Server error: 500. Imeshindwa kusajili mjumbe." << failed;
        // A readable message from the server takes the place of the general "Server error: 500"
        // text.
        QTest::newRow("refused under status 500, with the server's text")
            << FakeReply::json({{"success", false}, {"message", "Mjumbe yupo tayari"}}, 500) << "Mjumbe yupo tayari" << failed;
        // The same unreadable page as under 200 further down, but here the error status makes it a
        // failure instead of a warning.
        QTest::newRow("an error page") << FakeReply::text("<html/>", 502) << "Server error: 502. Imeshindwa kusajili mjumbe." << failed;
        // The server's message is read in its text form.
        QTest::newRow("a message that is a number") << FakeReply::json({{"success", true}, {"message", 5}}) << "5" << saved;
        // Answered 200, the answer cannot be read: the script ran.
        QTest::newRow("not a JSON object") << FakeReply::json(Json::array()) << ranUnread << done;
        // An unreadable 200 empties the form although nothing is confirmed, as sending again could
        // register the delegate twice.
        QTest::newRow("not JSON") << FakeReply::text("<html/>") << ranUnread << done;
        // Written and unanswered: the delegate may be registered.
        QTest::newRow("a dropped connection") << FakeReply::drop() << mayBeThere << failed;
        QTest::newRow("no answer within the bound") << FakeReply::noAnswer() << mayBeThere << failed;
    }
    void replies()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        QFETCH(int, kind);
        // True for Success and Warning alike, since both leave a blank form; only Error keeps the
        // input.
        const bool saved = kind != int(SnackBar::Kind::Error);
        // The bound is waited out by the silent row only; the branch names and the other replies
        // must arrive within it, also in a sanitizer build on a busy machine (800 ms was too short).
        branch_record::setRequestTimeoutForTesting(2500ms);
        FormScreen s(FakeReply::json(kBranches), reply);
        QVERIFY(s.namesLoaded());
        s.fill();
        s.press(QStringLiteral("submitButton"));
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(int(s.lastKind()), kind);
        // Exactly one request even after a dropped connection or a timeout: the form never repeats
        // a send by itself, because the first may have been carried out.
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("sajili_wajumbe_mkutano.php")), 1);
        const RecordedRequest post = s.servers.primary.requestsTo(QStringLiteral("sajili_wajumbe_mkutano.php")).first();
        QVERIFY(post.header("Content-Type").startsWith("application/json"));
        // Compared as text, so the key order and the absence of spaces count as well. The name
        // typed with blanks around it must arrive trimmed.
        QCOMPARE(QString::fromUtf8(post.body),
                 QStringLiteral("{\"majina\":\"Yohana Petro Mwakyusa\",\"kanda\":\"MBEYA\",\"faragha\":\"ILOMBA\",\"nafasi\":\"KUHANI\"}"));
        // Delegates go to the primary server only; a failure there must not fall over to the
        // secondary one.
        QCOMPARE(s.servers.secondary.requests().size(), 0);
        // On success the form is blank again; otherwise it keeps everything for another try.
        QCOMPARE(s.text(QStringLiteral("majinaField")), saved ? QString() : QStringLiteral("  Yohana Petro Mwakyusa "));
        // An index of -1 means nothing chosen. MBEYA is the first zone (0) and KUHANI the second
        // role (1), so reordering either list changes these numbers.
        QCOMPARE(s.find<QComboBox>(QStringLiteral("kandaField"))->currentIndex(), saved ? -1 : 0);
        QCOMPARE(s.find<QComboBox>(QStringLiteral("nafasiField"))->currentIndex(), saved ? -1 : 1);
        // When the form is emptied, the branch field shows its prompt again instead of a name.
        QCOMPARE(s.text(QStringLiteral("faraghaFieldText")), saved ? QStringLiteral("Chagua faragha") : QStringLiteral("ILOMBA"));
        QVERIFY(s.find<QPushButton>(QStringLiteral("submitButton"))->isEnabled());
    }

    void theButtonIsDisabledWhileTheRequestRuns()
    {
        // The reply is a refusal on purpose: it leaves the form filled, so the last press can send
        // again without a new fill().
        FormScreen s(FakeReply::json(kBranches), FakeReply::json({{"success", false}}).after(300));
        QVERIFY(s.namesLoaded());
        s.fill();
        auto* button = s.find<QPushButton>(QStringLiteral("submitButton"));
        button->click();
        QVERIFY(waitUntil([&] { return !button->isEnabled(); }));
        // Presses (and Enter in the name field) while it runs register nothing more.
        button->click();
        // Enter in the name field also submits, so it needs the same guard as the button.
        QTest::keyClick(s.find<QLineEdit>(QStringLiteral("majinaField")), Qt::Key_Return);
        QVERIFY(s.waitForMessages(1));
        QVERIFY(button->isEnabled());
        // Gives a wrongly sent second request time to reach the server before the requests are
        // counted.
        QTest::qWait(100);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("sajili_wajumbe_mkutano.php")), 1);
        // Once it has ended, the next press sends again.
        button->click();
        // Messages are counted from the start of the screen, so the second reply is awaited as
        // number 2.
        QVERIFY(s.waitForMessages(2));
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("sajili_wajumbe_mkutano.php")), 2);
    }

    // Closed right after the press, the screen's delegate is still sent; nothing is shown.
    void aClosedScreenStillSendsItsDelegate()
    {
        // The 200 ms delay keeps the request running after the page is deleted, so the count of 1
        // below can be seen.
        FormScreen s(FakeReply::json(kBranches), FakeReply::json({{"success", true}}).after(200));
        QVERIFY(s.namesLoaded());
        s.fill();
        s.find<QPushButton>(QStringLiteral("submitButton"))->click();
        // Deletes the page outright instead of going back, so the send must not depend on the page
        // object staying alive.
        delete s.page;
        s.page = nullptr;
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("sajili_wajumbe_mkutano.php"), 1));
        QCOMPARE(json::text(s.servers.primary.requestsTo(QStringLiteral("sajili_wajumbe_mkutano.php")).first().json()["majina"]),
                 QStringLiteral("Yohana Petro Mwakyusa"));
        // Under way until its reply is in, the screen gone: closing the main window waits for it.
        QCOMPARE(SubmissionsInFlight::instance().count(), 1);
        // The entry must go once the reply is in, even with no page left to receive it; otherwise
        // closing the main window would keep waiting.
        QVERIFY(waitUntil([] { return SubmissionsInFlight::instance().count() == 0; }));
        QVERIFY(s.messages.isEmpty());
    }

    // The main window closed while the delegate is sent, with the screen open or closed first:
    // nothing queues a delegate, so one that is not registered (an error status, a refusal, a
    // broken connection) calls the close off, and the window is back with the message on the
    // screen shown: the form as it was typed, or the screen below a closed one.
    void closingTheWindowDuringTheSend_data()
    {
        QTest::addColumn<FakeReply>("reply");
        // False in all six rows, so each of them expects the close to be called off.
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("screenClosed");
        const int later = close_cases::kReplyDelayMs;
        // Runs each of the three replies twice, with the form left open and with it closed first;
        // the suffix keeps the row names apart.
        for (const bool closed : {false, true}) {
            const char* how = closed ? ", screen closed first" : "";
            QTest::addRow("status 500%s", how) << FakeReply::json({{"success", false}, {"message", "Hitilafu"}}, 500).after(later)
                                               << false << QStringLiteral("Hitilafu") << closed;
            QTest::addRow("refused%s", how) << FakeReply::json({{"success", false}, {"message", "Mjumbe yupo tayari"}}).after(later)
                                            << false << QStringLiteral("Mjumbe yupo tayari") << closed;
            QTest::addRow("connection broken%s", how) << FakeReply::drop().after(later) << false
                                                      << QStringLiteral("Hatukupata jibu kamili la server: huenda mjumbe huyu tayari amesajiliwa. "
                                                                        "Angalia orodha ya wajumbe kabla ya kusajili tena.")
                                                      << closed;
        }
    }
    void closingTheWindowDuringTheSend()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, queued);
        QFETCH(QString, message);
        QFETCH(bool, screenClosed);
        // Closing is held up by the main window, so this test needs that host instead of the plain
        // one.
        FormScreen s(FakeReply::json(kBranches), reply, FormScreen::Host::MainWindow);
        QVERIFY(s.namesLoaded());
        s.fill();
        // The page directly under the form, noted now because it is the one that must show the
        // message if the form is closed first.
        QWidget* below = s.nav->pages().value(s.nav->pageCount() - 2);
        // Counted before the press, so that any earlier message is not taken for the one about the
        // failed send.
        const int before = int(s.messages.size());
        s.press(QStringLiteral("submitButton"));
        if (screenClosed)
            s.press(QStringLiteral("backButton"));
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        QVERIFY(keptOpen);
        QCOMPARE(*keptOpen, !queued);
        QVERIFY(s.waitForMessages(before + 1));
        QVERIFY2(close_cases::isMessage(s.lastMessage(), message), qPrintable(s.lastMessage()));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        if (screenClosed) {
            // The page may already be deleted here; its address is only compared, never followed.
            QVERIFY(!s.nav->pages().contains(s.page));
            QCOMPARE(s.nav->currentPage(), below);
        } else {
            QCOMPARE(s.nav->currentPage(), s.page);
            QCOMPARE(s.text(QStringLiteral("majinaField")), QStringLiteral("  Yohana Petro Mwakyusa "));
            QCOMPARE(s.text(QStringLiteral("faraghaFieldText")), QStringLiteral("ILOMBA"));
        }
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("sajili_wajumbe_mkutano.php")), 1);
        // With the request ended, nothing holds the window any more, so the second close must go
        // through.
        QVERIFY(s.window.close());
        // Nothing may be left for the next start to send: the user was told of the failure and
        // decides whether to try again.
        QCOMPARE(close_cases::queueAtTheNextStart().size(), size_t(0));
    }

    void reportShapesAndErrors_data()
    {
        QTest::addColumn<FakeReply>("reply");
        // Plays two parts: a text starting with "Exception" is compared with the page, while any
        // other only marks the row as one that must list its delegates.
        QTest::addColumn<QString>("text");
        const Json rows = Json::array({delegate("A", "ZIWA", "B", "NABII")});
        QTest::newRow("a list") << FakeReply::json(rows) << "Chagua kanda kwanza kuona wajumbe.";
        QTest::newRow("a list under data") << FakeReply::json(Json{{"data", rows}}) << "Chagua kanda kwanza kuona wajumbe.";
        QTest::newRow("a blank body") << FakeReply::text(" \n", 200, "application/json")
                                      << "Exception: Hakuna data ya wajumbe iliyorejeshwa.";
        QTest::newRow("another shape") << FakeReply::json(Json{{"rows", rows}}) << "Exception: Muundo wa data sio sahihi.";
        // The rows are good, but the error status wins and none of them may be listed.
        QTest::newRow("status 404") << FakeReply::json(rows, 404) << "Exception: Server error: 404";
    }
    void reportShapesAndErrors()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        ReportScreen s(reply);
        QVERIFY(s.loaded());
        if (text.startsWith(QLatin1String("Exception"))) {
            QCOMPARE(s.bodyText(), text);
            QVERIFY(s.titles().isEmpty());
        } else {
            // With no zone chosen every delegate is listed, without a count line.
            QCOMPARE(s.titles(), QStringList{"A"});
            QVERIFY(s.countLine().isEmpty());
        }
    }

    void reportFilters()
    {
        // The zones carry stray blanks and lower case, and SARA has no zone at all: she is listed
        // while no zone is chosen and drops out as soon as one is.
        const Json rows = Json::array({delegate("YOHANA PETRO", "ziwa ", "BUGANDO", "NABII"),
                                       delegate("NEEMA ASHA", "MBEYA", "NYIBUKO", "KUHANI"),
                                       delegate("DANIEL ELIA", " ZIWA", "NYAMAGANA", "KWAYA"),
                                       Json{{"majina", "SARA"}, {"faragha", "SAE"}}});
        ReportScreen s(FakeReply::json(rows));
        QVERIFY(s.loaded());
        QCOMPARE(s.titles(), (QStringList{"YOHANA PETRO", "NEEMA ASHA", "DANIEL ELIA", "SARA"}));
        QVERIFY(s.countLine().isEmpty());
        // "ziwa " and " ZIWA" both belong to ZIWA, because the comparison trims and ignores case.
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("ZIWA"));
        QCOMPARE(s.titles(), (QStringList{"YOHANA PETRO", "DANIEL ELIA"}));
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Wajumbe wa ZIWA: 2"));
        auto* list = s.find<card_list::CardListView>(QStringLiteral("delegateList"));
        // The card shows the zone as the server sent it, trailing blank included; the trimming
        // serves the comparison only.
        QCOMPARE(list->model()->index(0, 0).data(card_list::LinesRole).toStringList(),
                 (QStringList{"Kanda: ziwa ", "Faragha: BUGANDO", "Nafasi: NABII"}));
        QCOMPARE(list->model()->index(0, 0).data(card_list::ButtonTipRole).toString(),
                 QStringLiteral("Preview / Chapisha Kitambulisho"));
        // The search covers names, zone, branch and role; it waits for its pause.
        QTest::keyClicks(s.find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("KWAYA"));
        // Still both names right after typing, as the search has not run yet; the next line waits
        // for it.
        QCOMPARE(s.titles().size(), 2);
        QVERIFY(waitUntil([&] { return s.titles() == QStringList{"DANIEL ELIA"}; }));
        // The count follows the search within the zone, so it goes from 2 to 1.
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Wajumbe wa ZIWA: 1"));
        s.search(QStringLiteral(" Ziwa "));
        QCOMPARE(s.titles().size(), 2);
        // NEEMA ASHA is in MBEYA, but the zone filter is still ZIWA. Both conditions must hold, so
        // nothing is left.
        s.search(QStringLiteral("mbeya"));
        QVERIFY(s.titles().isEmpty());
        QCOMPARE(s.bodyText(), QStringLiteral("Hakuna wajumbe waliopatikana kwa kanda hii."));
        // The identity-card button opens the preview page; back returns to the report.
        s.search(QString());
        list = s.find<card_list::CardListView>(QStringLiteral("delegateList"));
        // The button is looked up as an area of the list's viewport rather than as a widget, so it
        // is clicked at the centre of row 0's rectangle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(0).center());
        QVERIFY(waitUntil([&] { return s.nav->pageCount() == 2; }));
        QCOMPARE(s.text(QStringLiteral("previewText")), QStringLiteral("Preview disabled temporarily"));
        s.nav->pop();
        QCOMPARE(s.nav->currentPage(), s.page);
    }

    // With no rows, the text depends on the zone filter alone: a request to choose a zone first,
    // then a notice that the chosen zone has no delegates.
    void anEmptyReportBeforeAndAfterAZone()
    {
        ReportScreen s(FakeReply::json(Json::array()));
        QVERIFY(s.loaded());
        QCOMPARE(s.bodyText(), QStringLiteral("Chagua kanda kwanza kuona wajumbe."));
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("KATI"));
        QCOMPARE(s.bodyText(), QStringLiteral("Hakuna wajumbe waliopatikana kwa kanda hii."));
        // Once a zone is chosen the count line shows even at 0; it is hidden only while no zone is
        // chosen.
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Wajumbe wa KATI: 0"));
    }
};

KELMO_TEST(WajumbeTest)
#include "tst_wajumbe.moc"
