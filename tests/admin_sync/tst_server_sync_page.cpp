// The server sync screen driven as a user would: choose the type and batch size, press the
// sync button, and check what reached the fake servers and what the screen shows.
#include "admin/server_sync_page.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

using testing_support::waitUntil;

namespace {

// Scripts behind the two sync types: the first is asked for with "Wanajumuiya" chosen, the second
// with "Mali". The names carry no leading slash, so a test that compares a recorded path puts "/"
// or a directory in front.
const QString kMembersScript = QStringLiteral("sync_members_between_servers.php");
const QString kAssetsScript = QStringLiteral("sync_assets_between_servers.php");

// Wraps totals in the smallest reply that the screen takes as a good batch. It holds no stats and
// no counts before, so the result card falls back to zeros and "-" for those. A pair list such as
// {{"to_sync", 0}} arrives here as a JSON object.
Json okBatch(const Json& totals)
{
    return Json{{"success", true}, {"totals", totals}};
}

// The screen in a window, with the two fake servers behind it.
struct SyncScreen {
    // Members are destroyed in reverse order, so the navigator and its pages go before the
    // servers. Keep the servers first, or a page could outlive the addresses it talks to.
    testing_support::TwoServers servers;
    Navigator nav;
    // Turns null by itself when the page is destroyed, which the closing test waits for. The
    // lookups below go through this pointer, so they must not be used once the page is gone.
    QPointer<ServerSyncPage> page;

    // Pushes a plain page first and the sync screen above it, as in real navigation. Popping the
    // screen therefore leaves one page, the count that the closing test expects.
    SyncScreen()
    {
        nav.resize(1000, 800);
        nav.push(new QWidget()); // the dashboard below
        page = new ServerSyncPage();
        nav.push(page);
        nav.show();
    }

    // Looks a widget up by object name and type anywhere below the page. The result is never null:
    // a wrong name aborts the whole test program through qFatal, because QVERIFY returns without a
    // value and does not fit a function that returns a pointer.
    template <typename T = QLabel>
    T* find(const char* name) const
    {
        T* w = page->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // Asks whether the widget would be visible if the page were, so the answer depends on neither
    // the window nor what covers it. A label inside a hidden card counts as hidden too.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(page); }
    QPushButton* button() const { return find<QPushButton>("syncButton"); }
    // Picks by the label a user reads, not by index, so the tests do not depend on the order of
    // the entries. An unknown label is recorded as a failure and leaves the selection as it was.
    void choose(const char* combo, const QString& label) const
    {
        auto* box = find<QComboBox>(combo);
        const int index = box->findText(label);
        QVERIFY(index >= 0);
        // Changing the index emits the combo's change signal, which lets the page update its
        // button and description as it does after a user's choice.
        box->setCurrentIndex(index);
    }

    // Presses the sync button and waits (bounded) for the run to end.
    bool runSync(int timeoutMs = 5000)
    {
        // click() does nothing on a disabled button and handles the press before it returns, so
        // the state of the button can be read straight afterwards.
        button()->click();
        // The disabled button is the sign of a run under way. Without this check a press that
        // started nothing would pass as a finished run, since the wait below would find the button
        // enabled at once.
        if (button()->isEnabled())
            return false; // the run did not start
        return waitUntil([&] { return button()->isEnabled(); }, timeoutMs);
    }
    // Gives an empty string when no message is showing, even if the bar still holds an old text.
    // Comparing with QString() therefore means "no message on screen".
    QString snack() const { return nav.snackBar()->isShowing() ? nav.snackBar()->text() : QString(); }

    // The three candidate addresses of a script, without the query.
    QStringList candidates(const QString& script) const
    {
        // Listed in the order in which the screen tries them: index 0 is the primary root, 1 the
        // primary php_api directory, 2 the secondary. The tests pick addresses by these positions.
        return {servers.primary.url(script), servers.primary.url(QStringLiteral("php_api/") + script),
                servers.secondary.url(QStringLiteral("kdt/new/api/") + script)};
    }
};

// A scripted reply, written in a test table as "drop", "silent" or "STATUS BODY".
FakeReply replyFrom(const QString& how)
{
    // The two words without a status come first, because the code below would read them as a
    // status number and get 0.
    if (how == QLatin1String("drop"))
        return FakeReply::drop();
    if (how == QLatin1String("silent"))
        return FakeReply::noAnswer();
    // Splits at the first space alone, so the body keeps its own spaces: "200 " gives an empty
    // body, "500" with four spaces gives a body of three. With no space at all, left(-1) returns
    // the whole text, so "500" is still read as status 500, with an empty body.
    const int space = how.indexOf(QLatin1Char(' '));
    const int status = how.left(space).toInt();
    // The content type says JSON even when the body is HTML or plain text, so the screen can tell
    // these replies apart by the body but not by the header.
    return FakeReply::text(space < 0 ? QByteArray() : how.mid(space + 1).toUtf8(), status, "application/json");
}

} // namespace

// Qt Test runs the private slots one by one, and a slot whose name ends in "_data" supplies the
// rows for the slot it is named after. Every test builds its own SyncScreen, so servers, pages and
// requests do not carry over; the batch timeout is the shared state. As the class is defined in a
// .cpp file, its moc output has to be included at the end.
class TestServerSyncPage : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every data row, also after a failed one. The timeout belongs to
    // the page class and not to one page, so a shortened value would otherwise reach the tests
    // that follow.
    void cleanup() { ServerSyncPage::resetBatchTimeout(); }

    // Checks the screen before any run: the choices and their defaults, the texts for both types
    // and the hidden cards.
    void idleScreenOffersTypesAndBatchSizes()
    {
        SyncScreen s;
        QCOMPARE(s.page->findChild<AppBar*>()->title(), QStringLiteral("Server Data Sync"));
        auto* type = s.find<QComboBox>("syncTypeCombo");
        auto* batch = s.find<QComboBox>("batchSizeCombo");
        QCOMPARE(type->count(), 2);
        QCOMPARE(type->itemText(0), QStringLiteral("Wanajumuiya"));
        QCOMPARE(type->itemText(1), QStringLiteral("Mali"));
        QCOMPARE(type->currentText(), QStringLiteral("Wanajumuiya"));
        // Gathers the labels into one list, so a single comparison covers their number, order and
        // text.
        QStringList sizes;
        for (int i = 0; i < batch->count(); ++i)
            sizes << batch->itemText(i);
        QCOMPARE(sizes, (QStringList{"100", "500", "1000", "2000"}));
        QCOMPARE(batch->currentText(), QStringLiteral("1000"));
        QCOMPARE(s.button()->text(), QStringLiteral("Sync Wanajumuiya Sasa"));
        QVERIFY(s.text("syncDescription").startsWith(QStringLiteral("Button hii inahamisha taarifa za wanajumuiya")));
        QVERIFY(!s.shown("syncProgressCard"));
        QVERIFY(!s.shown("syncResultCard"));
        QVERIFY(!s.shown("syncErrorText"));

        s.choose("syncTypeCombo", QStringLiteral("Mali"));
        QCOMPARE(s.button()->text(), QStringLiteral("Sync Mali Sasa"));
        QCOMPARE(s.text("syncDescription"),
                 QStringLiteral("Button hii inahamisha mali zilizokosekana kati ya server mbili bila kufuta data iliyopo (insert-only)."));
        // Neither opening the screen nor changing the type may contact a server; only the button
        // does that.
        QCOMPARE(s.servers.primary.requests().size() + s.servers.secondary.requests().size(), 0);
    }

    void htmlFromFirstCandidateFallsOverToTheSecond()
    {
        SyncScreen s;
        // One route serves both primary addresses, since they end in the same script name. The
        // handler tells them apart by path: HTML at the root, a good reply under /php_api/.
        s.servers.primary.route(kMembersScript, [](const RecordedRequest& r) {
            if (r.path.startsWith(QLatin1String("/php_api/")))
                return FakeReply::json(okBatch({{"to_sync", 0}, {"synced", 0}}));
            return FakeReply::text("<html><body>Not here</body></html>", 200);
        });
        // The secondary is given a good answer as well, so the count of 0 below shows that the
        // search stopped at the second candidate and not that a third one failed.
        s.servers.secondary.route(kMembersScript, FakeReply::json(okBatch({{"to_sync", 0}})));
        QVERIFY(s.runSync());

        const auto asked = s.servers.primary.requests();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].path, QStringLiteral("/") + kMembersScript);
        QCOMPARE(asked[1].path, QStringLiteral("/php_api/") + kMembersScript);
        for (const auto& r : asked) {
            QCOMPARE(r.method, QByteArray("GET"));
            // The chosen batch size goes into sync_limit, here the default 1000. fetch_limit stays
            // at 1000 for other sizes too, as the runs with 500 and 2000 show.
            QCOMPARE(r.rawQuery, QStringLiteral("sync_limit=1000&fetch_limit=1000"));
            QVERIFY(r.body.isEmpty());
        }
        QCOMPARE(s.servers.secondary.requests().size(), 0);

        // A run that finds nothing to copy still counts as completed and is reported as a success.
        QCOMPARE(s.snack(), QStringLiteral("Sync imekamilika. Synced 0 ya 0."));
        QCOMPARE(s.nav.snackBar()->kind(), SnackBar::Kind::Success);
        QVERIFY(!s.shown("syncErrorText"));
        QVERIFY(!s.shown("syncProgressCard")); // nothing to sync: no progress after the run
        // A reply without stats: every statistic 0 and the counts before "-".
        QVERIFY(s.shown("syncResultCard"));
        QCOMPARE(s.text("syncResultType"), QStringLiteral("Aina: Wanajumuiya"));
        QCOMPARE(s.text("syncMainBefore"), QStringLiteral("Main kabla: -"));
        QCOMPARE(s.text("syncSecondaryBefore"), QStringLiteral("Secondary kabla: -"));
        QCOMPARE(s.text("syncMainToSecondary"), QStringLiteral("Main -> Secondary: inserted 0, failed 0, skipped_no_key 0"));
        QCOMPARE(s.text("syncMainToSecondaryProgress"), QStringLiteral("Main -> Secondary: progress 0%, success 0%"));
        QCOMPARE(s.text("syncSecondaryToMain"), QStringLiteral("Secondary -> Main: inserted 0, failed 0, skipped_no_key 0"));
        QCOMPARE(s.text("syncSecondaryToMainProgress"), QStringLiteral("Secondary -> Main: progress 0%, success 0%"));
        QCOMPARE(s.button()->text(), QStringLiteral("Sync Wanajumuiya Sasa"));
    }

    // Rows in which the first candidate answers with a JSON object that means failure. They cover
    // when an object counts as a failure and how the error text is put together from its fields.
    void failedBatchEndsTheRun_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // what follows "<address>: "
        QTest::newRow("object under 500") << 500 << R"({"message":"DB haipatikani"})" << "DB haipatikani";
        // The HTTP status outweighs the body: under 500 even "success": true is a failure, and the
        // message is still shown.
        QTest::newRow("object under 500 with success") << 500 << R"({"success":true,"message":"Lango"})" << "Lango";
        QTest::newRow("success false") << 200 << R"({"success":false,"message":"Hakuna ruhusa"})" << "Hakuna ruhusa";
        // The text "true" is not the boolean true, so the batch fails. With no message in the
        // reply, the text falls back to "Unknown error".
        QTest::newRow("success as text") << 200 << R"({"success":"true"})" << "Unknown error";
        QTest::newRow("numeric message") << 200 << R"({"success":false,"message":42})" << "42";
        // Each status adds a part after the message, joined by " | ". " Soma " is trimmed and
        // followed by its code, a message without a code stands alone, a code without a message
        // becomes "code: E1", and a status with both empty adds nothing.
        QTest::newRow("status details")
            << 200
            << R"({"success":false,"message":"Imeshindwa","main_status":{"message":" Soma ","code":500},
                  "secondary_status":{"message":"Timeout"},"secondary_to_main_status":{"code":"E1"},
                  "main_to_secondary_status":{"message":"","code":""}})"
            << "Imeshindwa | Main read: Soma (code: 500) | Secondary read: Timeout | Secondary -> Main: code: E1";
        // A status that is plain text instead of an object is passed over, while the object beside
        // it is still read. The missing main message again gives "Unknown error".
        QTest::newRow("details not objects")
            << 200 << R"({"success":false,"main_status":"down","main_to_secondary_status":{"message":"Imejaa"}})"
            << "Unknown error | Main -> Secondary: Imejaa";
    }
    void failedBatchEndsTheRun()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        SyncScreen s;
        s.servers.primary.route(kMembersScript, replyFrom(QString::number(status) + QLatin1Char(' ') + body));
        // The secondary would succeed, so going on to another candidate would hide the failure and
        // show up in the counts below.
        s.servers.secondary.route(kMembersScript, FakeReply::json(okBatch({{"to_sync", 0}})));
        QVERIFY(s.runSync());

        // The first JSON object decides: no other candidate is asked.
        QCOMPARE(s.servers.primary.requests().size(), 1);
        QCOMPARE(s.servers.secondary.requests().size(), 0);
        QVERIFY(s.shown("syncErrorText"));
        // The address named is that of the candidate that answered, here the first one, followed
        // by the text from the row.
        QCOMPARE(s.text("syncErrorText"),
                 QStringLiteral("Exception: Sync imeshindikana kutoka ") + s.candidates(kMembersScript)[0]
                     + QStringLiteral(": ") + expected);
        QCOMPARE(s.snack(), QString()); // failures show on the card, not as a message
        QVERIFY(!s.shown("syncResultCard"));
        QVERIFY(s.button()->isEnabled());
    }

    // Rows in which none of the three candidates returns a JSON object, so the run has to try them
    // all and list one note for each.
    void everyCandidateFailing_data()
    {
        QTest::addColumn<QStringList>("replies"); // primary root, primary php_api, secondary
        QTest::addColumn<QStringList>("notes");   // after "<address> -> "; '*' at the end: a prefix
        // An empty body and a JSON list get notes of their own. The list is valid JSON but cannot
        // carry the fields of a batch.
        QTest::newRow("empty, list, html")
            << QStringList{"200 ", "200 [1,2]", "200 <!DOCTYPE html><html></html>"}
            << QStringList{"response tupu", "JSON sio object", "imerudisha HTML/non-JSON"};
        // A body of nothing but spaces counts as empty, even under status 500. A bare JSON text or
        // number gets the same note as HTML, unlike the list in the row above.
        QTest::newRow("blank, text, number")
            << QStringList{"500    ", "200 \"ok\"", "200 42"}
            << QStringList{"response tupu", "imerudisha HTML/non-JSON", "imerudisha HTML/non-JSON"};
        // The wording for a dropped connection is left open, so a lone "*" accepts any note that
        // is not empty. For the silent candidate just the start of the note is fixed.
        QTest::newRow("broken json, dropped, silent")
            << QStringList{"200 {\"success\":tru", "drop", "silent"}
            << QStringList{"Jibu la server halikuweza kusomwa.", "*", "TimeoutException*"};
    }
    void everyCandidateFailing()
    {
        QFETCH(QStringList, replies);
        QFETCH(QStringList, notes);
        // Only the silent candidate waits the deadline out; the others must answer well within it,
        // also in a sanitizer build on a busy machine (400 ms was too short there).
        ServerSyncPage::setBatchTimeoutForTesting(std::chrono::milliseconds(2000));
        SyncScreen s;
        s.servers.primary.route(kMembersScript, [replies](const RecordedRequest& r) {
            return replyFrom(r.path.startsWith(QLatin1String("/php_api/")) ? replies[1] : replies[0]);
        });
        s.servers.secondary.route(kMembersScript, replyFrom(replies[2]));
        // The silent candidate uses up the full 2000 ms before the run can end, so the wait is
        // given plenty of room beyond that.
        QVERIFY(s.runSync(10000));

        // Each candidate in turn (the network layer may resend a request whose connection dropped).
        QStringList paths;
        for (const auto& r : s.servers.primary.requests())
            if (!paths.contains(r.path))
                paths << r.path;
        QCOMPARE(paths, (QStringList{"/" + kMembersScript, "/php_api/" + kMembersScript}));
        QVERIFY(s.servers.secondary.countTo(kMembersScript) >= 1);
        QCOMPARE(s.servers.secondary.requests()[0].path, QStringLiteral("/kdt/new/api/") + kMembersScript);

        const QString error = s.text("syncErrorText");
        const QString head = QStringLiteral("Exception: Sync imeshindikana kwenye endpoints zote. ");
        QVERIFY2(error.startsWith(head), qPrintable(error));
        // The notes themselves contain no " | ", so splitting on it gives exactly one part for
        // each candidate, in the order in which they were asked.
        const QStringList got = error.mid(head.size()).split(QStringLiteral(" | "));
        QCOMPARE(got.size(), 3);
        const QStringList addresses = s.candidates(kMembersScript);
        for (int i = 0; i < 3; ++i) {
            const QString prefix = addresses[i] + QStringLiteral(" -> ");
            QVERIFY2(got[i].startsWith(prefix), qPrintable(got[i]));
            const QString note = got[i].mid(prefix.size());
            if (notes[i].endsWith(QLatin1Char('*'))) {
                // Dropping the star leaves the required start: "TimeoutException*" becomes
                // "TimeoutException". A lone "*" leaves an empty start that matches everything,
                // which is why the next check also asks for a note that is not empty.
                QVERIFY2(note.startsWith(notes[i].chopped(1)), qPrintable(note));
                QVERIFY2(!note.isEmpty(), qPrintable(got[i]));
            } else {
                QCOMPARE(note, notes[i]);
            }
        }
        // No batch was completed, so there is neither progress nor a result to show beside the
        // error.
        QVERIFY(!s.shown("syncProgressCard"));
        QVERIFY(!s.shown("syncResultCard"));
        QCOMPARE(s.snack(), QString());
    }

    // Three batches add up to the first count: 1000 + 1000 + 500 = 2500 synced, and 3 + 2 + 0 = 5
    // failed. Reaching the 2500 is what ends the run.
    void syncs2500InThreeBatches()
    {
        SyncScreen s;
        // The server counts what is left; the screen keeps the first count as "All items".
        const QList<Json> batches = {
            okBatch({{"to_sync", 2500}, {"synced", 1000}, {"failed", 3}, {"attempted", 1000}}),
            okBatch({{"to_sync", 1500}, {"synced", 1000}, {"failed", 2}, {"attempted", 1000}}),
            okBatch({{"to_sync", 500}, {"synced", 500}, {"failed", 0}, {"attempted", 500}}),
            okBatch({{"to_sync", 0}}),
        };
        int served = 0;
        s.servers.primary.route(kMembersScript, [&](const RecordedRequest&) {
            // Hands out the replies in turn and repeats the last one if the screen asks for more,
            // so a run that goes on too long shows as a wrong count and not as a read past the
            // list.
            return FakeReply::json(batches[std::min<int>(served++, batches.size() - 1)]);
        });
        QVERIFY(s.runSync());

        // The fourth reply, with nothing left to sync, stays unused: the screen already knows
        // after the third batch that everything is copied and asks no further.
        QCOMPARE(s.servers.primary.requests().size(), 3);
        for (const auto& r : s.servers.primary.requests()) {
            QCOMPARE(r.path, QStringLiteral("/") + kMembersScript);
            QCOMPARE(r.rawQuery, QStringLiteral("sync_limit=1000&fetch_limit=1000"));
        }
        QCOMPARE(s.servers.secondary.requests().size(), 0);
        QCOMPARE(s.snack(), QStringLiteral("Sync imekamilika. Synced 2,500 ya 2,500."));
        QVERIFY(s.shown("syncProgressCard"));
        QCOMPARE(s.text("syncAllItems"), QStringLiteral("All items: 2,500"));
        QCOMPARE(s.text("syncSyncedItems"), QStringLiteral("Synced items: 2,500"));
        QCOMPARE(s.text("syncFailedItems"), QStringLiteral("Failed items: 5"));
        QCOMPARE(s.text("syncBatches"), QStringLiteral("Batches: 3"));
        QCOMPARE(s.text("syncUpdatingItem"), QStringLiteral("Updating item 2,500 of 2,500"));
        QCOMPARE(s.text("syncPercent"), QStringLiteral("100.0%"));
        // Compared with the bar's own maximum, so the test does not depend on the scale of the
        // bar.
        QCOMPARE(s.find<QProgressBar>("syncProgressBar")->value(), s.find<QProgressBar>("syncProgressBar")->maximum());
        QVERIFY(!s.shown("syncErrorText"));
    }

    // Rows for when a run ends normally. It stops when to_sync is 0, when the synced sum reaches
    // the first to_sync, or when a batch tried records but copied none. Where a row has a second
    // reply, that reply or the number of batches gives away a run that stopped too early or too
    // late.
    void stopRules_data()
    {
        QTest::addColumn<QString>("totals"); // the totals of each batch, in turn; the last one repeats
        QTest::addColumn<int>("batches");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing to sync") << R"([{"to_sync":0,"synced":0,"attempted":0}])" << 1
                                         << "Sync imekamilika. Synced 0 ya 0.";
        // null stands for a reply without the totals field; the missing numbers are read as 0, so
        // the run ends like one with nothing to sync.
        QTest::newRow("no totals at all") << R"([null])" << 1 << "Sync imekamilika. Synced 0 ya 0.";
        // Ten records were tried and none copied, so asking again is taken as pointless. A run
        // that went on would take the second reply and report 90.
        QTest::newRow("tried but copied none") << R"([{"to_sync":100,"synced":0,"attempted":10},{"to_sync":100,"synced":90,"attempted":90}])"
                                               << 1 << "Sync imekamilika. Synced 0 ya 100.";
        // A negative count is no progress either, so the run stops, but it is still added to the
        // sum and shown as -1.
        QTest::newRow("negative synced") << R"([{"to_sync":100,"synced":-1,"attempted":1},{"to_sync":100,"synced":90,"attempted":90}])"
                                         << 1 << "Sync imekamilika. Synced -1 ya 100.";
        // With nothing tried, a copied count of 0 does not stop the run by itself. The second
        // batch then copies all 100.
        QTest::newRow("nothing tried goes on") << R"([{"to_sync":100,"synced":0,"attempted":0},{"to_sync":100,"synced":100,"attempted":100}])"
                                               << 2 << "Sync imekamilika. Synced 100 ya 100.";
        QTest::newRow("one batch covers all") << R"([{"to_sync":5,"synced":5,"attempted":5}])" << 1
                                              << "Sync imekamilika. Synced 5 ya 5.";
        // The total shown is the 50 of the first batch, not the 0 of the last one, so the message
        // reads 20 of 50.
        QTest::newRow("later zero to_sync stops") << R"([{"to_sync":50,"synced":20,"attempted":20},{"to_sync":0,"synced":0,"attempted":0}])"
                                                  << 2 << "Sync imekamilika. Synced 20 ya 50.";
        // The second batch tries 5 and copies none, which ends the run. The message must group the
        // digits of both numbers by thousands.
        QTest::newRow("large counts") << R"([{"to_sync":1234567,"synced":12345,"attempted":12345},{"to_sync":1222222,"synced":0,"attempted":5}])"
                                      << 2 << "Sync imekamilika. Synced 12,345 ya 1,234,567.";
        // Server counts near the 64-bit bounds: the sums stop at the bound, the lowest count prints.
        QTest::newRow("sum held at the bound")
            << R"([{"to_sync":9223372036854775807,"synced":9000000000000000000,"attempted":1},{"to_sync":1,"synced":9000000000000000000,"attempted":1}])"
            << 2 << "Sync imekamilika. Synced 9,223,372,036,854,775,807 ya 9,223,372,036,854,775,807.";
        // This value has no positive counterpart in 64 bits, so formatting that first drops the
        // sign by negating would overflow on it.
        QTest::newRow("lowest count") << R"([{"to_sync":100,"synced":-9223372036854775808,"attempted":1}])" << 1
                                      << "Sync imekamilika. Synced -9,223,372,036,854,775,808 ya 100.";
    }

    // A server that keeps reporting records to copy while copying and trying none would hold
    // the run for ever; a few such batches in a row end it with the reason in the error text.
    void batchesWithoutProgressEndTheRun_data()
    {
        QTest::addColumn<QString>("totals"); // the totals of each batch, in turn; the last one repeats
        QTest::addColumn<int>("batches");
        QTest::addColumn<QString>("synced");
        // Nothing tried and nothing copied, over and over: the third such batch in a row ends the
        // run.
        QTest::newRow("never any progress") << R"([{"to_sync":100,"synced":0,"attempted":0}])" << 3 << "0";
        // Two empty batches, then one that copies 10 and sets the count back to zero, then three
        // empty ones: 2 + 1 + 3 = 6 batches. Without the restart the run would end at the fourth.
        QTest::newRow("progress restarts the count")
            << R"([{"to_sync":100,"synced":0,"attempted":0},{"to_sync":100,"synced":0,"attempted":0},{"to_sync":100,"synced":10,"attempted":10},{"to_sync":90,"synced":0,"attempted":0}])"
            << 6 << "10";
        // Reported failures do not count as progress while synced and attempted are both 0, so
        // this run also ends after three batches.
        QTest::newRow("failures but no copies") << R"([{"to_sync":7,"synced":0,"failed":2,"attempted":0}])" << 3 << "0";
    }
    void batchesWithoutProgressEndTheRun()
    {
        QFETCH(QString, totals);
        QFETCH(int, batches);
        QFETCH(QString, synced);
        SyncScreen s;
        const Json list = Json::parse(totals.toStdString());
        int served = 0;
        s.servers.primary.route(kMembersScript, [&](const RecordedRequest&) {
            return FakeReply::json(okBatch(list[std::min<size_t>(size_t(served++), list.size() - 1)]));
        });
        QVERIFY(s.runSync());
        QCOMPARE(s.servers.primary.requests().size(), batches);
        // The error names the to_sync of the latest batch, not the first total. In the row with
        // progress that is 90, although the run began with 100.
        const qint64 toSync = list.back()["to_sync"].get<qint64>();
        QCOMPARE(s.text("syncErrorText"),
                 QStringLiteral("Exception: Sync imesimamishwa: batch 3 mfululizo hazikuhamisha chochote (to_sync %1).").arg(toSync));
        QCOMPARE(s.text("syncBatches"), QStringLiteral("Batches: %1").arg(batches));
        QCOMPARE(s.text("syncSyncedItems"), QStringLiteral("Synced items: ") + synced);
        // The batches did return results, so their card stays visible together with the error.
        QVERIFY(s.shown("syncResultCard"));
        QCOMPARE(s.snack(), QString()); // not reported as completed
        QVERIFY(s.button()->isEnabled());
    }
    void stopRules()
    {
        QFETCH(QString, totals);
        QFETCH(int, batches);
        QFETCH(QString, message);
        SyncScreen s;
        const Json list = Json::parse(totals.toStdString());
        int served = 0;
        s.servers.primary.route(kMembersScript, [&](const RecordedRequest&) {
            // The index is held at the last entry, so a row needs to list its replies only up to
            // the one that repeats.
            const Json& t = list[std::min<size_t>(size_t(served++), list.size() - 1)];
            Json reply{{"success", true}};
            // For a null entry the field is left out altogether instead of being sent as null.
            if (!t.is_null())
                reply["totals"] = t;
            return FakeReply::json(reply);
        });
        QVERIFY(s.runSync());
        // The number of requests is the real proof of the stop rule; the message alone could be
        // the same after an extra batch that copied nothing.
        QCOMPARE(s.servers.primary.requests().size(), batches);
        QCOMPARE(s.snack(), message);
        QCOMPARE(s.text("syncBatches"), QStringLiteral("Batches: %1").arg(batches));
    }

    // Looks at the screen at two moments during a run. The arrival of a request marks the moment:
    // the second one is sent after the first reply has been handled, so the totals of batch one
    // are on screen by then.
    void progressWhileRunning()
    {
        SyncScreen s;
        int served = 0;
        s.servers.primary.route(kMembersScript, [&](const RecordedRequest&) {
            ++served;
            // The 300 ms delay holds each reply back long enough for the checks to run while the
            // batch is still open.
            if (served == 1)
                return FakeReply::json(okBatch({{"to_sync", 1000}, {"synced", 450}, {"attempted", 450}})).after(300);
            // Ten tried and none copied ends the run after this batch, which leaves the progress
            // at 450 of 1,000.
            return FakeReply::json(okBatch({{"to_sync", 550}, {"synced", 0}, {"attempted", 10}})).after(300);
        });
        s.button()->click();

        // Before the first reply: the run shows its (empty) progress and locks the controls.
        QVERIFY(s.servers.primary.waitForRequests(1));
        QVERIFY(!s.button()->isEnabled());
        QCOMPARE(s.button()->text(), QStringLiteral("Inafanya sync..."));
        QVERIFY(!s.find<QComboBox>("syncTypeCombo")->isEnabled());
        QVERIFY(!s.find<QComboBox>("batchSizeCombo")->isEnabled());
        QVERIFY(s.shown("syncProgressCard"));
        QCOMPARE(s.text("syncAllItems"), QStringLiteral("All items: 0"));
        QCOMPARE(s.text("syncPercent"), QStringLiteral("0.0%"));
        // The result card waits for the first reply, while the progress card is there from the
        // start.
        QVERIFY(!s.shown("syncResultCard"));

        // After the first batch, while the second one is under way.
        QVERIFY(s.servers.primary.waitForRequests(2));
        QVERIFY(!s.button()->isEnabled());
        QCOMPARE(s.text("syncSyncedItems"), QStringLiteral("Synced items: 450"));
        QCOMPARE(s.text("syncUpdatingItem"), QStringLiteral("Updating item 450 of 1,000"));
        QCOMPARE(s.text("syncPercent"), QStringLiteral("45.0%"));
        QCOMPARE(s.find<QProgressBar>("syncProgressBar")->value(), 450);
        QVERIFY(s.shown("syncResultCard"));

        QVERIFY(waitUntil([&] { return s.button()->isEnabled(); }));
        QCOMPARE(s.snack(), QStringLiteral("Sync imekamilika. Synced 450 ya 1,000."));
        QCOMPARE(s.text("syncAllItems"), QStringLiteral("All items: 1,000"));
        // A completed run does not fill up the progress: 450 / 1,000 stays at 45.0%. The card also
        // remains, because there was something to sync.
        QCOMPARE(s.text("syncPercent"), QStringLiteral("45.0%"));
        QVERIFY(s.shown("syncProgressCard"));
        QVERIFY(s.find<QComboBox>("syncTypeCombo")->isEnabled());
        QCOMPARE(s.button()->text(), QStringLiteral("Sync Wanajumuiya Sasa"));
    }

    // Values that the screen must refuse as a count: a number in quotes, a real number even though
    // it is whole, and an integer above the signed 64-bit maximum of 9,223,372,036,854,775,807.
    void totalThatIsNoIntegerFailsTheRun_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("text") << "\"100\"";
        QTest::newRow("real") << "100.0";
        QTest::newRow("beyond 64 bits") << "18446744073709551615";
    }
    void totalThatIsNoIntegerFailsTheRun()
    {
        QFETCH(QString, value);
        SyncScreen s;
        int served = 0;
        // The bad reply also carries a valid "synced" of 10. It must not be added, so the screen
        // has to show 100 below and not 110.
        const Json bad = okBatch({{"to_sync", Json::parse(value.toStdString())}, {"synced", 10}});
        s.servers.primary.route(kMembersScript, [&](const RecordedRequest&) {
            // The first batch copies 100 of 200, so the run needs a second one and meets the bad
            // total there.
            return FakeReply::json(served++ == 0 ? okBatch({{"to_sync", 200}, {"synced", 100}, {"attempted", 100}}) : bad);
        });
        QVERIFY(s.runSync());
        QCOMPARE(s.servers.primary.requests().size(), 2);
        // This text stands alone, without the "Exception: " and the address that the other
        // failures carry.
        QCOMPARE(s.text("syncErrorText"),
                 QStringLiteral("Jibu la server halikuweza kusomwa."));
        // The batch before the failure keeps its totals on screen.
        QCOMPARE(s.text("syncSyncedItems"), QStringLiteral("Synced items: 100"));
        // The batch that could not be read is not counted.
        QCOMPARE(s.text("syncBatches"), QStringLiteral("Batches: 1"));
        QCOMPARE(s.text("syncAllItems"), QStringLiteral("All items: 200"));
        QVERIFY(s.shown("syncResultCard"));
        QCOMPARE(s.snack(), QString());
    }

    void assetsRunShowsLevelStatsAndKeepsItsType()
    {
        SyncScreen s;
        s.choose("syncTypeCombo", QStringLiteral("Mali"));
        s.choose("batchSizeCombo", QStringLiteral("500"));
        // Covers the optional parts of a reply. The count "95" is accepted as text, unlike the
        // totals. Of the levels, KITAIFA lacks failed and progress, which read as 0; "KANDA NDOGO"
        // is no object and OTHER is not shown, so neither gives a line. The empty by_level of the
        // other direction adds no heading.
        const Json reply = Json::parse(R"({
            "success": true,
            "totals": {"to_sync": 40, "synced": 40, "failed": 1, "attempted": 41},
            "main_count_before": 120, "secondary_count_before": "95",
            "stats": {
                "main_to_secondary": {"inserted": 30, "failed": 1, "skipped_no_key": 2, "progress_percent": 75.5,
                                      "success_percent": 96.8,
                    "by_level": {"TAWI": {"inserted": 20, "failed": 1, "progress_percent": 80},
                                 "KITAIFA": {"inserted": 10},
                                 "KANDA NDOGO": "none",
                                 "OTHER": {"inserted": 99}}},
                "secondary_to_main": {"inserted": 10, "failed": 0, "skipped_no_key": 0, "progress_percent": 100,
                                      "success_percent": 100, "by_level": {}}
            }})");
        s.servers.primary.route(kAssetsScript, FakeReply::json(reply));
        QVERIFY(s.runSync());

        QCOMPARE(s.servers.primary.requests().size(), 1);
        QCOMPARE(s.servers.primary.requests()[0].path, QStringLiteral("/") + kAssetsScript);
        QCOMPARE(s.servers.primary.requests()[0].rawQuery, QStringLiteral("sync_limit=500&fetch_limit=1000"));
        QCOMPARE(s.snack(), QStringLiteral("Sync imekamilika. Synced 40 ya 40."));

        // Reads the texts afresh at every call, so the same list can be compared right after the
        // run and again after the choices have changed.
        auto resultLines = [&] {
            QStringList lines;
            for (const char* name : {"syncResultType", "syncMainBefore", "syncSecondaryBefore", "syncMainToSecondary",
                                     "syncMainToSecondaryProgress", "syncSecondaryToMain", "syncSecondaryToMainProgress"})
                lines << s.text(name);
            // The level lines have no names of their own, so they are collected as the labels
            // inside their container, heading included.
            for (QLabel* l : s.find<QWidget>("syncLevelStats")->findChildren<QLabel*>())
                lines << l->text();
            return lines;
        };
        const QStringList expected{
            "Aina: Mali",
            "Main kabla: 120",
            "Secondary kabla: 95",
            "Main -> Secondary: inserted 30, failed 1, skipped_no_key 2",
            "Main -> Secondary: progress 75.5%, success 96.8%",
            "Secondary -> Main: inserted 10, failed 0, skipped_no_key 0",
            "Secondary -> Main: progress 100%, success 100%",
            "Main -> Secondary kwa Kiwango",
            "KITAIFA: inserted 10, failed 0, progress 0%",
            "TAWI: inserted 20, failed 1, progress 80%",
        };
        QCOMPARE(resultLines(), expected);

        // Choosing another type afterwards changes the button, not the result of the run shown.
        s.choose("syncTypeCombo", QStringLiteral("Wanajumuiya"));
        // The new size leaves the shown result alone as well, and it is the one the next run
        // sends.
        s.choose("batchSizeCombo", QStringLiteral("2000"));
        QCOMPARE(s.button()->text(), QStringLiteral("Sync Wanajumuiya Sasa"));
        QCOMPARE(resultLines(), expected);
        QCOMPARE(s.text("syncAllItems"), QStringLiteral("All items: 40"));
        QCOMPARE(s.text("syncFailedItems"), QStringLiteral("Failed items: 1"));

        // The next run (members) clears the cards and shows its own type.
        s.servers.primary.route(kMembersScript, FakeReply::json(okBatch({{"to_sync", 0}})));
        QVERIFY(s.runSync());
        // The server keeps the requests of both runs, so the last one belongs to the run just
        // made.
        QCOMPARE(s.servers.primary.requests().last().rawQuery, QStringLiteral("sync_limit=2000&fetch_limit=1000"));
        QCOMPARE(s.text("syncResultType"), QStringLiteral("Aina: Wanajumuiya"));
        QCOMPARE(s.text("syncMainBefore"), QStringLiteral("Main kabla: -"));
        // findChildren also finds hidden widgets, so an empty list means that the level lines of
        // the earlier run were removed and not merely hidden.
        QVERIFY(s.find<QWidget>("syncLevelStats")->findChildren<QLabel*>().isEmpty());
        QVERIFY(!s.shown("syncProgressCard"));
    }

    void newRunClearsThePreviousError()
    {
        SyncScreen s;
        // Fails the first run, so that there is an error on screen to clear.
        s.servers.primary.route(kMembersScript, FakeReply::json({{"success", false}, {"message", "Kwanza"}}));
        QVERIFY(s.runSync());
        QVERIFY(s.shown("syncErrorText"));
        // A new route for the same script takes the place of the failing one. The delay keeps the
        // second run open while the next check looks at the screen.
        s.servers.primary.route(kMembersScript, FakeReply::json(okBatch({{"to_sync", 0}})).after(200));
        s.button()->click();
        // The old error has to go when the run starts, not when its reply comes in.
        QVERIFY(!s.shown("syncErrorText"));
        QVERIFY(waitUntil([&] { return s.button()->isEnabled(); }));
        QVERIFY(!s.shown("syncErrorText"));
        QCOMPARE(s.snack(), QStringLiteral("Sync imekamilika. Synced 0 ya 0."));
    }

    // Presses of the button, by mouse or by keyboard, while a run is under way start no
    // second run: one batch is asked for.
    void secondPressWhileRunningSendsNothing()
    {
        SyncScreen s;
        // With nothing to sync a run consists of one batch, so a second request could come only
        // from a second run. The delay keeps the first run open during the extra presses.
        s.servers.primary.route(kMembersScript, FakeReply::json(okBatch({{"to_sync", 0}})).after(400));
        s.button()->setFocus();
        QTest::keyClick(s.button(), Qt::Key_Space);
        QVERIFY(s.servers.primary.waitForRequests(1));
        QTest::keyClick(s.button(), Qt::Key_Space);
        QTest::keyClick(s.button(), Qt::Key_Return);
        QTest::mouseClick(s.button(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return s.button()->isEnabled(); }));
        QCOMPARE(s.servers.primary.countTo(kMembersScript), 1);
    }

    // A second Space goes where the focus is: it stays on the busy button, so it presses
    // nothing else (not the back arrow) and the screen stays.
    void secondSpaceWhileRunningKeepsTheFocus()
    {
        SyncScreen s;
        s.servers.primary.route(kMembersScript, FakeReply::json(okBatch({{"to_sync", 0}})).after(400));
        // Without an active window the application has no focus widget, and the focus checks below
        // would compare with null.
        QVERIFY(QTest::qWaitForWindowActive(&s.nav));
        s.button()->setFocus();
        QTest::keyClick(s.button(), Qt::Key_Space);
        QVERIFY(s.servers.primary.waitForRequests(1));
        QCOMPARE(s.button()->text(), QStringLiteral("Inafanya sync..."));
        // Qt normally moves the focus on when the focused widget is disabled. Here it has to
        // remain on the button, or the next Space would press whatever follows it.
        QCOMPARE(QApplication::focusWidget(), s.button());
        // Sent to whichever widget has the focus, as a real keyboard would do, and not to the
        // button by name.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), s.button());
        QVERIFY(waitUntil([&] { return s.button()->isEnabled(); }));
        // The back arrow was not pressed: the sync screen is still the page on top.
        QCOMPARE(s.nav.currentPage(), s.page.data());
        QCOMPARE(QApplication::focusWidget(), s.button());
        QCOMPARE(s.button()->text(), QStringLiteral("Sync Wanajumuiya Sasa"));
        QCOMPARE(s.servers.primary.countTo(kMembersScript), 1);
    }

    void closingTheScreenEndsTheRunAfterTheBatch()
    {
        SyncScreen s;
        // Ten of 100 copied would normally lead to another batch, so it is the closing of the
        // screen that has to end this run.
        s.servers.primary.route(kMembersScript,
                                FakeReply::json(okBatch({{"to_sync", 100}, {"synced", 10}, {"attempted", 10}})).after(200));
        s.button()->click();
        QVERIFY(s.servers.primary.waitForRequests(1));
        s.nav.pop();
        // The page may go away later than pop() returns, so the test waits until the pointer turns
        // null.
        QVERIFY(waitUntil([&] { return s.page.isNull(); }));
        // The batch under way ends; no further batch is asked for and nothing is shown.
        QVERIFY(!s.servers.primary.waitForRequests(2, 1000));
        // The navigator outlives the page, so a completion message from the closed screen could
        // still appear here.
        QCOMPARE(s.snack(), QString());
        QCOMPARE(s.nav.pageCount(), 1);
    }
};

KELMO_TEST(TestServerSyncPage)
#include "tst_server_sync_page.moc"
