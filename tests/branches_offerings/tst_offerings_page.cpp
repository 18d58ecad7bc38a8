// The offering form driven as a user would: the branch names it asks for, the order in which
// it checks the form, what reaches "hifadhi_sadaka.php" and how each reply ends on screen.
#include "core/submissions_in_flight.h"
#include "branch_fixture.h"
#include "branches/offerings_page.h"
#include "core_shell/close_cases.h"
#include "support/test_registry.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStringListModel>
#include "core/locale_provider.h"

using namespace std::chrono_literals;
using testing_support::waitUntil;

// The data tables carry a whole FakeReply as a column, and Qt Test moves column values through the
// meta-type system. The declaration has to stand at global scope and before the first
// addColumn<FakeReply> or QFETCH(FakeReply, ...).
Q_DECLARE_METATYPE(FakeReply)

namespace {

// A missing date is reported by this message when the form is sent. Missing branch, service or
// amount show as error lines at their fields, with no message at all. validationOrder tells the
// two apart.
const QString kDateMessage = QStringLiteral("Tafadhali chagua tarehe ya makusanyo!");
const QString kSaved = QStringLiteral("Imewasilishwa na kuhifadhiwa!");
const QString kDateHint = QStringLiteral("Bonyeza hapa kuchagua tarehe");
// The post was written and no whole answer came: the offering may be kept.
const QString kMayBeSaved = QStringLiteral("Hatukupata jibu kamili la server: huenda sadaka hii tayari imehifadhiwa. Angalia jumla ya sadaka kwenye dashboard kabla ya kuwasilisha tena.");

// One opened offering page with its fake servers. Each test builds its own, so requests and
// messages are counted from zero. Tests that close the main window pass Host::MainWindow; the
// others keep the plain host.
struct OfferingScreen : BranchWindow {
    // A test that deletes the page itself must set this to null, and after the navigator has
    // replaced its pages it must not be used any more.
    OfferingsPage* page = nullptr;

    explicit OfferingScreen(const FakeReply& branches = FakeReply::json(Json::array({"Nyibuko", "Mwanjelwa", "Iyunga"})),
                            Host where = Host::Plain)
        : BranchWindow(where)
    {
        // Both routes are set before the page opens, because the page asks for the branches on its
        // own as soon as it is there. The save route is asked only on submit, so a test can still
        // give it another reply after construction.
        servers.primary.route(QStringLiteral("pata_matawi.php"), branches);
        servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::json({{"success", true}}));
        page = open<OfferingsPage>();
    }
    // True once the request has reached the server. The reply may still be on its way then, so a
    // test that needs the names also waits on suggestions().
    bool branchesArrived() { return servers.primary.waitForRequestsTo(QStringLiteral("pata_matawi.php"), 1); }
    // The full list behind the completer, whatever the field holds. offered() reads the filtered
    // one.
    QStringList suggestions() const
    {
        auto* model = qobject_cast<QStringListModel*>(find<QLineEdit>(QStringLiteral("branchField"))->completer()->model());
        // Without a string list model the result is a marker text, so a row that expects no names
        // cannot pass merely because the model is of another kind.
        return model ? model->stringList() : QStringList{QStringLiteral("<no model>")};
    }
    // The names the suggestion list offers for the text in the branch field.
    QStringList offered() const
    {
        QCompleter* completer = find<QLineEdit>(QStringLiteral("branchField"))->completer();
        QStringList out;
        // completionModel() holds only the rows that match the completer's current prefix, so its
        // row count changes with each key typed into the field.
        QAbstractItemModel* m = completer->completionModel();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString();
        return out;
    }
    // Fills the form through its widgets. An empty text or an invalid date leaves that field
    // untouched, which is how the validation rows express a field the user skipped.
    void fill(const QString& branch, const QString& service, const QString& amount, const QDate& day)
    {
        // QVERIFY returns from this helper only: the test is marked as failed but the calling slot
        // runs on. It also needs a function that returns void.
        if (day.isValid())
            QVERIFY(pickDate(QStringLiteral("dateField"), day));
        if (!branch.isEmpty())
            type(QStringLiteral("branchField"), branch);
        if (!service.isEmpty())
            choose(QStringLiteral("serviceField"), service);
        if (!amount.isEmpty())
            type(QStringLiteral("amountField"), amount);
    }
    // Waits for a submission to end: one message more than before, then the progress cover gone.
    // messagesBefore is the count taken before the submit, so a first submission passes 0 and a
    // second one in the same screen passes 1. Without the second wait a test could go on while the
    // cover still blocks the form.
    bool waitForEnd(int messagesBefore)
    {
        return waitForMessages(messagesBefore + 1) && waitUntil([&] { return !nav->isProgressCoverShown(); });
    }
};

} // namespace

class OfferingsPageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and before every data row, so no row sees the
    // state of the one before it.
    void init()
    {
        testing_support::resetApplicationState();
        // Today is fixed, so the day on which the calendar opens can be compared with a constant.
        ContributionLedger::setTodayForTesting(QDate(2026, 12, 15));
    }
    // Runs after a failed test as well, where QVERIFY has left the function early. The shortened
    // request timeout and the fixed day are therefore undone here and not at the end of the tests
    // that depend on them.
    void cleanup()
    {
        OfferingsPage::resetRequestTimeout();
        ContributionLedger::setTodayForTesting(std::nullopt);
    }

    // The replies fall into three groups: names that appear in upper case, replies that quietly
    // give none, and replies that give none and log an error. "names" is the exact list in order,
    // and "logged" separates the last two groups.
    void branchListReplyShapes_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("logged");
        QTest::newRow("objects: jina_tawi, or jina when jina_tawi is null")
            << FakeReply::json(Json::array({Json{{"jina_tawi", "Nyibuko"}}, Json{{"jina_tawi", nullptr}, {"jina", "mwanjelwa"}},
                                            Json{{"jina", "Iyunga"}}}))
            << QStringList{"NYIBUKO", "MWANJELWA", "IYUNGA"} << false;
        QTest::newRow("plain texts keep their order and duplicates")
            << FakeReply::json(Json::array({"mbalizi", "Ilomba", "mbalizi"})) << QStringList{"MBALIZI", "ILOMBA", "MBALIZI"} << false;
        // Entries need not be texts: the number 12 becomes the name "12".
        QTest::newRow("a list under data, a number among the names")
            << FakeReply::json(Json{{"success", true}, {"data", Json::array({Json{{"jina_tawi", "Sae"}}, 12})}})
            << QStringList{"SAE", "12"} << false;
        QTest::newRow("names neither trimmed nor sorted")
            << FakeReply::json(Json::array({" uyole ", "Airport"})) << QStringList{" UYOLE ", "AIRPORT"} << false;
        // Three entries give one name: the object has neither jina_tawi nor jina, the null is
        // skipped, and "Uyole" still comes through after them.
        QTest::newRow("an object without a name and a null give none")
            << FakeReply::json(Json::array({Json{{"id", 3}}, nullptr, "Uyole"})) << QStringList{"UYOLE"} << false;
        QTest::newRow("an object without data") << FakeReply::json(Json{{"success", true}}) << QStringList{} << false;
        QTest::newRow("data null") << FakeReply::json(Json{{"data", nullptr}}) << QStringList{} << false;
        QTest::newRow("a number") << FakeReply::json(Json(5)) << QStringList{} << false;
        QTest::newRow("a text") << FakeReply::json(Json("Nyibuko")) << QStringList{} << false;
        // Missing or null data counts as an empty list, but data of another type is an error and
        // is logged. The object's own jina is not taken as a branch.
        QTest::newRow("data that is not a list") << FakeReply::json(Json{{"data", Json{{"jina", "Sae"}}}}) << QStringList{} << true;
        QTest::newRow("a body that is not JSON") << FakeReply::text("<html>oops</html>") << QStringList{} << true;
        // The body would give NYIBUKO under status 200, so this row shows that the status is
        // looked at before the body.
        QTest::newRow("status 500 with a list: nothing changes, nothing logged")
            << FakeReply::json(Json::array({"Nyibuko"}), 500) << QStringList{} << false;
        QTest::newRow("a dropped connection") << FakeReply::drop() << QStringList{} << true;
    }
    void branchListReplyShapes()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, names);
        QFETCH(bool, logged);
        // The log has to exist before the screen, since the request starts while the screen is
        // being built.
        DebugLog log;
        OfferingScreen s(reply);
        QVERIFY(s.branchesArrived());
        const RecordedRequest asked = s.servers.primary.requestsTo(QStringLiteral("pata_matawi.php")).first();
        QCOMPARE(asked.method, QByteArray("GET"));
        QCOMPARE(asked.path, QStringLiteral("/pata_matawi.php"));
        // The list is asked for without any parameters.
        QVERIFY(asked.rawQuery.isEmpty());
        // Each group is awaited by what it leaves behind: names by the model, failures by the log
        // line. Polling ends as soon as the sign is there and fails if it never comes.
        if (!names.isEmpty())
            QVERIFY(waitUntil([&] { return s.suggestions() == names; }));
        else if (logged)
            QVERIFY(waitUntil([&] { return log.contains(QStringLiteral("Kosa wakati wa kuvuta matawi: ")); }));
        else
            QTest::qWait(100);  // a reply that changes nothing: give it the time to arrive
        // For the rows without names this is the real check that the model stayed empty; for the
        // others it repeats what was awaited.
        QCOMPARE(s.suggestions(), names);
        // Compared in both directions, so an error line logged beside a good list fails the row
        // too.
        QCOMPARE(log.contains(QStringLiteral("Kosa wakati wa kuvuta matawi: ")), logged);
        // A failed branch list is only logged and never interrupts the user with a message.
        QVERIFY(s.messages.isEmpty());
        // The form works without suggestions too.
        QVERIFY(s.find<QLineEdit>(QStringLiteral("branchField"))->isEnabled());
    }

    void suggestionsContainTheTypedTextInAnyCase()
    {
        OfferingScreen s(FakeReply::json(Json::array({"Nyibuko", "Mwanjelwa", "Nyibuko Kati", "Iyunga"})));
        // The click below must find the list filled, so the test waits for the names and not just
        // for the request.
        QVERIFY(waitUntil([&] { return s.suggestions().size() == 4; }));
        auto* branch = s.find<QLineEdit>(QStringLiteral("branchField"));
        branch->setFocus();
        // A click into the empty field opens the whole list, before anything is typed.
        QTest::mouseClick(branch, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return branch->completer()->popup()->isVisible(); }));
        QCOMPARE(s.offered(), (QStringList{"NYIBUKO", "MWANJELWA", "NYIBUKO KATI", "IYUNGA"}));
        // "bUk" stands in the middle of NYIBUKO and in mixed case, so a match by prefix or by
        // exact case would offer nothing.
        QTest::keyClicks(branch, "bUk");
        QCOMPARE(s.offered(), (QStringList{"NYIBUKO", "NYIBUKO KATI"}));
        // Choosing a suggestion puts that name into the field.
        QAbstractItemView* popup = branch->completer()->popup();
        QVERIFY(popup->isVisible());
        // Row 1 is counted in the filtered list, where it is NYIBUKO KATI. In the full list row 1
        // would be MWANJELWA, so the text checked below also shows that the choice follows the
        // filter.
        popup->setCurrentIndex(popup->model()->index(1, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(branch->text(), QStringLiteral("NYIBUKO KATI"));
    }

    // The form is checked in two steps. The date comes first and, when missing, ends the check
    // with its message alone. Only with a date are the three fields looked at, all together, and
    // their errors appear at the fields with no message.
    void validationOrder_data()
    {
        QTest::addColumn<bool>("withDate");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("errors");  // branch, service, amount
        QTest::addColumn<bool>("sent");
        QTest::newRow("everything empty: only the date message")
            << false << "" << "" << "" << kDateMessage << QStringList{"", "", ""} << false;
        // The same result as for the empty form: the other values make no difference while the
        // date is missing.
        QTest::newRow("everything but the date: still only the date message")
            << false << "Nyibuko" << "Kusanyiko" << "5000" << kDateMessage << QStringList{"", "", ""} << false;
        // All three errors show at once; the check does not stop at the first empty field.
        QTest::newRow("a date alone: the three field errors")
            << true << "" << "" << "" << "" << QStringList{"Jaza jina la tawi", "Chagua huduma", "Jaza kiasi"} << false;
        QTest::newRow("no service") << true << "Nyibuko" << "" << "5000" << "" << QStringList{"", "Chagua huduma", ""} << false;
        QTest::newRow("no amount") << true << "Nyibuko" << "Siku kubwa" << "" << "" << QStringList{"", "", "Jaza kiasi"} << false;
        // Only emptiness is checked. Two blanks count as a branch and "elfu tano" as an amount,
        // since the form neither trims the texts nor reads the amount as a number.
        QTest::newRow("blanks and letters pass") << true << "  " << "kipindi cha mchana" << "elfu tano" << kSaved
                                                 << QStringList{"", "", ""} << true;
    }
    void validationOrder()
    {
        QFETCH(bool, withDate);
        QFETCH(QString, branch);
        QFETCH(QString, service);
        QFETCH(QString, amount);
        QFETCH(QString, message);
        QFETCH(QStringList, errors);
        QFETCH(bool, sent);
        OfferingScreen s;
        QVERIFY(s.branchesArrived());
        // Without a date fill() gets an invalid QDate and never opens the picker.
        s.fill(branch, service, amount, withDate ? QDate(2026, 12, 6) : QDate());
        s.press(QStringLiteral("submitButton"));
        // A form that is sent ends with a message to wait for. One that is refused sends nothing,
        // so a short fixed wait gives a wrongly sent request time to reach the server before the
        // count below.
        if (sent)
            QVERIFY(s.waitForEnd(0));
        else
            QTest::qWait(50);
        // Rows that expect no message compare with the empty text, which is what lastMessage()
        // gives when none was shown.
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE((QStringList{s.error(QStringLiteral("branchField")), s.error(QStringLiteral("serviceField")),
                              s.error(QStringLiteral("amountField"))}),
                 errors);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_sadaka.php")), sent ? 1 : 0);
    }

    void theDateFieldAsksForADateUntilOneIsPicked()
    {
        OfferingScreen s;
        QCOMPARE(s.text(QStringLiteral("dateFieldText")), kDateHint);
        // The date's error line is there from the start, before any submit.
        QCOMPARE(s.error(QStringLiteral("dateField")), QStringLiteral("Chagua tarehe"));
        // The calendar opens on today, from 2000-01-01 to 2101-01-01; cancelling changes nothing.
        QCalendarWidget* calendar = s.openCalendar(QStringLiteral("dateField"));
        QVERIFY(calendar);
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 15));
        QCOMPARE(calendar->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2101, 1, 1));
        // Another day is selected before cancelling, so the hint below proves that cancel drops
        // the selection and not merely that nothing was chosen.
        calendar->setSelectedDate(QDate(2026, 1, 2));
        s.press(QStringLiteral("datePickerCancel"));
        // The closed calendar has to be gone before the next one opens, or a search by name could
        // still find the old one.
        QVERIFY(waitUntil([&] { return !s.find<QCalendarWidget>(QStringLiteral("datePickerCalendar")); }));
        QCOMPARE(s.text(QStringLiteral("dateFieldText")), kDateHint);
        // A picked date shows and the error line goes; the calendar then opens on it.
        QVERIFY(s.pickDate(QStringLiteral("dateField"), QDate(2026, 11, 29)));
        QCOMPARE(s.text(QStringLiteral("dateFieldText")), QStringLiteral("2026-11-29"));
        QCOMPARE(s.error(QStringLiteral("dateField")), QString());
        calendar = s.openCalendar(QStringLiteral("dateField"));
        // The calendar opens on the picked 29 November and no longer on today, 15 December.
        QCOMPARE(calendar->selectedDate(), QDate(2026, 11, 29));
        s.press(QStringLiteral("datePickerCancel"));
    }

    void theRecordIsPostedFormEncodedAsTyped()
    {
        OfferingScreen s;
        QVERIFY(s.branchesArrived());
        // A name typed by hand, not among the suggestions, goes in the case typed.
        s.fill(QStringLiteral("Mbalizi Kati & Co"), QStringLiteral("kipindi cha mchana"), QStringLiteral("12,500"),
               QDate(2026, 3, 7));
        s.press(QStringLiteral("submitButton"));
        QVERIFY(s.waitForEnd(0));
        const QList<RecordedRequest> posts = s.servers.primary.requestsTo(QStringLiteral("hifadhi_sadaka.php"));
        QCOMPARE(posts.size(), 1);
        const RecordedRequest& post = posts.first();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.path, QStringLiteral("/hifadhi_sadaka.php"));
        // Compared as a whole, charset included, so a change in case or spacing fails here.
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
        // The exact bytes: field order, names and encoding. Spaces go as %20 and not as a plus
        // sign, and the & in the name as %26, without which "Co" would be split off as a field of
        // its own. The amount keeps its typed comma, as %2C, and 7 March is padded to 2026-03-07.
        QCOMPARE(post.body, QByteArray("tawi=Mbalizi%20Kati%20%26%20Co&huduma=kipindi%20cha%20mchana&tarehe=2026-03-07&kiasi=12%2C500"));
        // Nothing went to the secondary server, and nothing was queued.
        QCOMPARE(s.servers.secondary.countTo(QStringLiteral("hifadhi_sadaka.php")), 0);
    }

    // An offering counts as saved when success is the JSON value true or status is exactly
    // "success"; one of the two is enough. Any other readable object is a refusal, shown with the
    // server's message or, if that is missing or null, with a general text.
    void replyOutcomes_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");  // a message that ends in "…" is compared by its start
        QTest::addColumn<bool>("saved");
        QTest::newRow("success true") << FakeReply::json({{"success", true}}) << kSaved << true;
        // The body outweighs the HTTP status: a 500 that reports success is a saved offering.
        QTest::newRow("status success with HTTP 500")
            << FakeReply::json({{"status", "success"}}, 500) << kSaved << true;
        QTest::newRow("status success despite success false")
            << FakeReply::json({{"success", false}, {"status", "success"}}) << kSaved << true;
        // Only a real boolean counts. Neither the text "true" here nor the number 1 in the next
        // row is taken as success.
        QTest::newRow("success as the text true, no message")
            << FakeReply::json({{"success", "true"}}) << "Kosa: Exception: Imeshindwa kuhifadhi" << false;
        QTest::newRow("success as the number 1, with a message")
            << FakeReply::json({{"success", 1}, {"message", "Tawi halijasajiliwa"}})
            << "Kosa: Exception: Tawi halijasajiliwa" << false;
        QTest::newRow("a null message") << FakeReply::json({{"success", false}, {"message", nullptr}})
                                        << "Kosa: Exception: Imeshindwa kuhifadhi" << false;
        QTest::newRow("status in capitals") << FakeReply::json({{"status", "SUCCESS"}, {"message", "Hitilafu"}})
                                            << "Kosa: Exception: Hitilafu" << false;
        // Under an error status (a 2xx ends the asking whatever its body: see the walk's tests).
        QTest::newRow("a list, not an object")
            << FakeReply::json(Json::array({Json{{"success", true}}}), 500) << "Kosa: Jibu la server halikuweza kusomwa." << false;
        QTest::newRow("an error page") << FakeReply::text("<html>Internal Server Error</html>", 500)
                                       << "Kosa: Jibu la server halikuweza kusomwa." << false;
        // A refusal is certain, a lost reply is not. This row therefore expects the message that
        // the offering may already be kept, with the advice to check before sending again.
        QTest::newRow("a dropped connection") << FakeReply::drop() << kMayBeSaved << false;
    }
    void replyOutcomes()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        QFETCH(bool, saved);
        OfferingScreen s;
        // This takes the place of the fixture's success reply, in time because nothing is posted
        // before the press.
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), reply);
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Siku kubwa"), QStringLiteral("70000"), QDate(2026, 12, 13));
        s.press(QStringLiteral("submitButton"));
        QVERIFY(s.waitForEnd(0));
        // One submission shows one message, whatever the outcome.
        QCOMPARE(s.messages.size(), 1);
        if (message.endsWith(QChar(0x2026))) {
            QVERIFY2(s.lastMessage().startsWith(message.chopped(1)), qPrintable(s.lastMessage()));
            QVERIFY(s.lastMessage().size() > message.size());
        } else {
            QCOMPARE(s.lastMessage(), message);
        }
        QCOMPARE(s.lastKind(), saved ? SnackBar::Kind::Success : SnackBar::Kind::Error);
        // A saved offering clears every field, the date included, so the same record is not sent
        // twice by pressing again.
        if (saved) {
            QCOMPARE(s.text(QStringLiteral("branchField")), QString());
            QCOMPARE(s.chosen(QStringLiteral("serviceField")), QString());
            QCOMPARE(s.text(QStringLiteral("dateFieldText")), kDateHint);
            QCOMPARE(s.error(QStringLiteral("dateField")), QStringLiteral("Chagua tarehe"));
            QCOMPARE(s.text(QStringLiteral("amountField")), QString());
            // The next press asks for a date again.
            s.press(QStringLiteral("submitButton"));
            // The date message shows that the stored date is gone and not only its text. The
            // request count at the end is still 1, so this press posted nothing.
            QCOMPARE(s.lastMessage(), kDateMessage);
        } else {
            // After a failure the form stays as it was filled, and the user can correct it or send
            // it again without typing.
            QCOMPARE(s.text(QStringLiteral("branchField")), QStringLiteral("NYIBUKO"));
            QCOMPARE(s.chosen(QStringLiteral("serviceField")), QStringLiteral("Siku kubwa"));
            QCOMPARE(s.text(QStringLiteral("dateFieldText")), QStringLiteral("2026-12-13"));
            QCOMPARE(s.text(QStringLiteral("amountField")), QStringLiteral("70000"));
        }
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_sadaka.php")), 1);
    }

    void theCoverBlocksTheScreenWhileThePostWaits()
    {
        OfferingScreen s;
        // The reply is held back for 400 ms so that the checks on the cover run while the post is
        // still open.
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::json({{"success", true}}).after(400));
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Kusanyiko"), QStringLiteral("100"), QDate(2026, 12, 1));
        s.press(QStringLiteral("submitButton"));
        // Checked without waiting: the cover is up by the time the press returns, which leaves no
        // gap for a second click.
        QVERIFY(s.nav->isProgressCoverShown());
        // A click on the dimmed background does not close it.
        auto* barrier = s.nav->findChild<QWidget*>(QStringLiteral("overlayBarrier"));
        QVERIFY(barrier);
        // A point near the corner, away from what the cover shows in the middle.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(s.nav->isProgressCoverShown());
        QVERIFY(s.waitForEnd(0));
        // The cover is taken off the navigator's overlays, not just hidden.
        QCOMPARE(s.nav->overlays().size(), 0);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_sadaka.php")), 1);
    }

    // Pressed by keys, the submit button is busy while the post runs, and has the focus again,
    // pressable, once it has ended.
    void theSubmitButtonIsBusyWhileThePostRuns()
    {
        OfferingScreen s;
        // A widget has the keyboard focus only in an active window, so without this the focus
        // checks below could not hold.
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::json({{"success", true}}).after(800));
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Kusanyiko"), QStringLiteral("100"), QDate(2026, 12, 1));
        auto* button = s.page->findChild<QPushButton*>(QStringLiteral("submitButton"));
        button->setFocus();
        QVERIFY(waitUntil([&] { return button->hasFocus(); }));
        QTest::keyClick(button, Qt::Key_Space);
        // Waiting for the request makes sure the post is really under way; the 800 ms delay leaves
        // time for the checks before the reply.
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_sadaka.php"), 1));
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->accessibleDescription(), QStringLiteral("busy"));
        // Under way until its reply is in: closing the main window meanwhile waits for it.
        QCOMPARE(SubmissionsInFlight::instance().count(), 1);
        QVERIFY(s.waitForEnd(0));
        QCOMPARE(SubmissionsInFlight::instance().count(), 0);
        // The button may be enabled and focused a little after the cover has gone, so both are
        // polled together.
        QVERIFY(waitUntil([&] { return button->isEnabled() && button->hasFocus(); }));
        // The busy mark for screen readers is taken away again, so the button is not announced as
        // busy after the end.
        QCOMPARE(button->accessibleDescription(), QString());
        QCOMPARE(button->text(), QStringLiteral("Wasilisha"));
    }

    // Enter in the amount field sends; a second Enter or press while the post waits for its
    // slow reply sends nothing more.
    void aSecondSubmitWhileThePostWaitsIsIgnored_data()
    {
        QTest::addColumn<bool>("secondByButton");
        QTest::newRow("Enter, then Enter again") << false;
        QTest::newRow("Enter, then the button") << true;
    }
    void aSecondSubmitWhileThePostWaitsIsIgnored()
    {
        QFETCH(bool, secondByButton);
        OfferingScreen s;
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::json({{"success", true}}).after(500));
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Kusanyiko"), QStringLiteral("100"), QDate(2026, 12, 1));
        auto* amount = s.find<QLineEdit>(QStringLiteral("amountField"));
        QTest::keyClick(amount, Qt::Key_Return);
        // The second attempt must fall into the 500 ms in which the server holds the reply, so the
        // first post has to have arrived before it.
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_sadaka.php"), 1));
        // click() goes straight to the button, past the cover that would catch a mouse click. This
        // way the form's own guard is tested and not only the cover; a disabled button ignores the
        // call.
        if (secondByButton)
            s.page->findChild<QPushButton*>(QStringLiteral("submitButton"))->click();
        else
            QTest::keyClick(amount, Qt::Key_Return);
        QVERIFY(s.waitForEnd(0));
        QCOMPARE(s.lastMessage(), kSaved);
        // An ignored submit is silent: one message and one request for both attempts.
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_sadaka.php")), 1);
        // Once the post has ended, the form sends again.
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Kusanyiko"), QStringLiteral("200"), QDate(2026, 12, 2));
        QTest::keyClick(amount, Qt::Key_Return);
        // The first message still counts, so the end of this submission is the second message.
        QVERIFY(s.waitForEnd(1));
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_sadaka.php")), 2);
    }

    void requestsThatNeverAnswerTimeOut()
    {
        // Set before the screen is built, since the branch request starts with it and would
        // otherwise run with the normal timeout. cleanup() sets it back.
        OfferingsPage::setRequestTimeoutForTesting(300ms);
        DebugLog log;
        OfferingScreen s(FakeReply::noAnswer());
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::noAnswer());
        // The branch list gives up and logs; the form keeps working without suggestions.
        QVERIFY(waitUntil([&] { return log.contains(QStringLiteral("Kosa wakati wa kuvuta matawi: TimeoutException")); }));
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Kusanyiko"), QStringLiteral("100"), QDate(2026, 12, 1));
        s.press(QStringLiteral("submitButton"));
        QVERIFY(s.waitForEnd(0));
        // Written and unanswered: the offering may be kept.
        QCOMPARE(s.lastMessage(), kMayBeSaved);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        QCOMPARE(s.text(QStringLiteral("branchField")), QStringLiteral("NYIBUKO"));
        QCOMPARE(s.text(QStringLiteral("amountField")), QStringLiteral("100"));
    }

    void closingWhileThePostWaitsChangesNothing()
    {
        OfferingScreen s;
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::json({{"success", true}}).after(300));
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Kusanyiko"), QStringLiteral("100"), QDate(2026, 12, 1));
        s.press(QStringLiteral("submitButton"));
        // The page may only go once the post has reached the server; otherwise this would test a
        // post that never started.
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_sadaka.php"), 1));
        // The window signs out under it: every overlay goes, the page too.
        s.nav->replaceAll(new QWidget());
        // Longer than the 300 ms the reply takes, so a late message or cover would show before the
        // checks.
        QTest::qWait(500);
        QVERIFY(s.messages.isEmpty());
        QVERIFY(!s.nav->isProgressCoverShown());
    }

    // Closed right after Enter, the screen's offering is still posted; nothing is shown.
    void aClosedScreenStillPostsItsOffering()
    {
        OfferingScreen s;
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), FakeReply::json({{"success", true}}).after(200));
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Kusanyiko"), QStringLiteral("100"), QDate(2026, 12, 1));
        QTest::keyClick(s.find<QLineEdit>(QStringLiteral("amountField")), Qt::Key_Return);
        // The page is deleted without waiting for the request, so the post must not depend on the
        // page or its widgets.
        delete s.page;
        s.page = nullptr;
        // This wait also gives the one on the count below its meaning: a count of 0 now stands for
        // an ended submission and not for one that has yet to begin.
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_sadaka.php"), 1));
        const QUrlQuery form = s.servers.primary.requestsTo(QStringLiteral("hifadhi_sadaka.php")).first().form();
        QCOMPARE(form.queryItemValue(QStringLiteral("kiasi")), QStringLiteral("100"));
        // Nothing is shown when the reply has come and the submission has ended.
        QVERIFY(waitUntil([&] { return SubmissionsInFlight::instance().count() == 0; }));
        QVERIFY(s.messages.isEmpty());
    }

    // The main window closed while the offering is posted: nothing queues an offering, so one
    // that is not saved (an error status, a refusal, a broken connection) calls the close off,
    // and the window is back with the message and the form as it was typed.
    void closingTheWindowDuringThePost_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("message");
        // The delay comes from the shared close cases, so that the close falls into the time in
        // which the post is waiting.
        const int later = close_cases::kReplyDelayMs;
        QTest::newRow("status 500") << FakeReply::json({{"success", false}, {"message", "Hitilafu ya server"}}, 500).after(later)
                                    << false << QStringLiteral("Kosa: Exception: Hitilafu ya server");
        QTest::newRow("refused") << FakeReply::json({{"success", false}, {"message", "Tawi halijasajiliwa"}}).after(later) << false
                                 << QStringLiteral("Kosa: Exception: Tawi halijasajiliwa");
        QTest::newRow("connection broken") << FakeReply::drop().after(later) << false << kMayBeSaved;
    }
    void closingTheWindowDuringThePost()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, queued);
        QFETCH(QString, message);
        OfferingScreen s(FakeReply::json(Json::array({"Nyibuko"})), OfferingScreen::Host::MainWindow);
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), reply);
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Siku kubwa"), QStringLiteral("70000"), QDate(2026, 12, 13));
        // Taken just before the press, so that messages shown earlier in the main window are not
        // mistaken for the end of this submission.
        const int before = int(s.messages.size());
        s.press(QStringLiteral("submitButton"));
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        // An empty optional gives no answer either way, so it fails here before its value is read.
        QVERIFY(keptOpen);
        QCOMPARE(*keptOpen, !queued);
        QVERIFY(s.waitForEnd(before));
        QVERIFY2(close_cases::isMessage(s.lastMessage(), message), qPrintable(s.lastMessage()));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        // The same page object is in front again, not a new one, which is why the typed values
        // checked below are still there.
        QCOMPARE(s.nav->currentPage(), s.page);
        QCOMPARE(s.text(QStringLiteral("branchField")), QStringLiteral("NYIBUKO"));
        QCOMPARE(s.chosen(QStringLiteral("serviceField")), QStringLiteral("Siku kubwa"));
        QCOMPARE(s.text(QStringLiteral("dateFieldText")), QStringLiteral("2026-12-13"));
        QCOMPARE(s.text(QStringLiteral("amountField")), QStringLiteral("70000"));
        // With nothing under way any more, the window closes at once. The queue is then read as
        // the next start would find it, and it must hold no trace of the offering.
        QVERIFY(s.window.close());
        QCOMPARE(close_cases::queueAtTheNextStart().size(), size_t(0));
    }

    // The small window closed while the offering is posted: nothing keeps an offering, so the
    // window asks before abandoning it; the user waits, the refusal comes, and the window is
    // back with it and the form as it was typed.
    void closingTheSmallWindowAsksFirst()
    {
        OfferingScreen s(FakeReply::json(Json::array({"Nyibuko"})), OfferingScreen::Host::MainWindow);
        s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"),
                                FakeReply::json({{"success", false}, {"message", "Tawi halijasajiliwa"}}).after(800));
        QVERIFY(s.branchesArrived());
        s.fill(QStringLiteral("NYIBUKO"), QStringLiteral("Siku kubwa"), QStringLiteral("70000"), QDate(2026, 12, 13));
        const int before = int(s.messages.size());
        s.press(QStringLiteral("submitButton"));
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        // A QPointer turns null when its widget is deleted, so the check after the refused close
        // can tell whether the window is still there.
        QPointer<QWidget> closing = s.mainWindow()->closingWindow();
        // The first attempt to close is refused: close() returns false and the question appears in
        // the same window.
        QVERIFY(!closing->close());
        QCoreApplication::processEvents();
        QVERIFY(closing);
        auto* items = closing->findChild<QLabel*>(QStringLiteral("closingWindowItems"));
        // The user is told what would be lost: the item begins with "Sadaka: ".
        QVERIFY(items && items->text().startsWith(QStringLiteral("Sadaka: ")));
        QVERIFY(closing->findChild<QWidget*>(QStringLiteral("closingWindowQuestion"))->isVisible());
        // Choosing to wait leaves the post running, so the refusal arrives as if nobody had tried
        // to close the small window.
        QTest::mouseClick(closing->findChild<QPushButton*>(QStringLiteral("closingWindowWaitButton")), Qt::LeftButton);
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        QVERIFY(keptOpen);
        QVERIFY(*keptOpen);
        QVERIFY(s.waitForEnd(before));
        QCOMPARE(s.lastMessage(), QStringLiteral("Kosa: Exception: Tawi halijasajiliwa"));
        QCOMPARE(s.text(QStringLiteral("amountField")), QStringLiteral("70000"));
        // Neither the question nor the return of the window sends the offering a second time.
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_sadaka.php")), 1);
    }

    void labelsFollowTheLanguage()
    {
        OfferingScreen s;
        QCOMPARE(s.page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Sadaka"));
        QCOMPARE(s.find<QPushButton>(QStringLiteral("submitButton"))->text(), QStringLiteral("Wasilisha"));
        // The language changes while the page is open, so the texts below must be renewed in place
        // and not only when a page is built.
        LocaleProvider::instance().setLocale(QLocale(QStringLiteral("en")));
        QCOMPARE(s.page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Offerings"));
        QCOMPARE(s.find<QPushButton>(QStringLiteral("submitButton"))->text(), QStringLiteral("Submit"));
        // With no date picked the field shows the hint, which follows the language as the labels
        // do.
        QCOMPARE(s.text(QStringLiteral("dateFieldText")), QStringLiteral("Click here to choose a date"));
        s.press(QStringLiteral("submitButton"));
        // The message is put together at the press and so comes in the language set by then.
        QCOMPARE(s.lastMessage(), QStringLiteral("Please choose the collection date!"));
    }
};

// Q_OBJECT in a .cpp file needs the generated .moc included after the class. It holds the
// meta-object code through which Qt Test finds the slots, and without it the class does not link.
KELMO_TEST(OfferingsPageTest)
#include "tst_offerings_page.moc"
