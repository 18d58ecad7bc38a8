// The application update records screen driven as a user would: fill the form, press save,
// and check what reached the primary server and what the list and messages show.
#include "admin/app_update_admin_page.h"
#include "core/dashboard_navigation.h"
#include "support/app_fixture.h"
#include "support/pushed_page.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using testing_support::waitUntil;

namespace {

// The script names serve both as the keys under which the fake servers are given replies and as
// the filter for counting recorded requests. The path in front of a name is checked separately,
// where the recorded request is compared with its full path.
const QString kList = QStringLiteral("get_app_updates.php");
const QString kSave = QStringLiteral("set_app_update.php");

// The flags come in mixed JSON types on purpose. For force_update, the number 1 becomes the text
// "1" and shows Ndiyo, while JSON true shows Hapana. The third record has neither a version nor a
// creation time, which must give a "-" in its title and an empty last part instead of a failed
// load.
Json sampleRecords()
{
    return Json::array({
        Json{{"latest_version", "1.4.2"}, {"force_update", 1}, {"is_active", "1"}, {"created_at", "2026-12-01 10:00:00"}},
        Json{{"latest_version", "1.4.0"}, {"force_update", "0"}, {"is_active", true}, {"created_at", "2026-11-01 09:30:00"}},
        Json{{"force_update", true}, {"is_active", 0}},
    });
}

// Drives the page by object names and waits. Replies have to be routed on the fake servers before
// the page is opened, because opening it already asks for the record list.
struct UpdatesScreen : PushedPage<AppUpdateAdminPage> {
    UpdatesScreen() : PushedPage({900, 1000}) {}
    // Loading is judged by whether the indicator exists as a child, not by whether it is visible.
    // A page that merely hid the indicator would count as loading for ever here.
    bool loading() const { return page->findChild<QWidget*>(QStringLiteral("updatesLoading")) != nullptr; }
    // The wait works because the indicator is already there when open() returns, which
    // opensWithTheFormAndTheRecordList checks. The result is false if loading does not end within
    // the wait, so callers put it in QVERIFY.
    bool openAndWait()
    {
        open();
        return waitUntil([&] { return !loading(); });
    }
    QPlainTextEdit* notes() const { return find<QPlainTextEdit>(QStringLiteral("notesField")); }
    QPushButton* saveButton() const { return find<QPushButton>(QStringLiteral("saveUpdateButton")); }
    // True means that the screen is at rest again, not that a record was stored. When a field
    // check stops the save, the button stays enabled and the wait ends at once; the tests for
    // refused fields rely on this. After an accepted record the wait also covers the reload of the
    // list.
    bool save()
    {
        saveButton()->click();
        return waitUntil([&] { return saveButton()->isEnabled() && !loading(); });
    }
    // Each record card as "title / flags / created".
    QStringList cards() const
    {
        QStringList out;
        // The cards are read in the order of the child tree, so comparing the result with a list
        // checks the order on screen too. Each card has to carry the three named labels, since
        // their texts are read directly.
        for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("updateRecordCard"))) {
            // The icon is looked up separately from the flags text, so a card whose icon and
            // "Active:" text disagree fails the comparison.
            const bool active = card->findChild<QLabel*>(QStringLiteral("activeRecordIcon")) != nullptr;
            out << card->findChild<QLabel*>(QStringLiteral("updateRecordTitle"))->text() + QStringLiteral(" / ")
                    + card->findChild<QLabel*>(QStringLiteral("updateRecordFlags"))->text() + QStringLiteral(" / ")
                    + card->findChild<QLabel*>(QStringLiteral("updateRecordCreated"))->text()
                    + (active ? QStringLiteral(" [active]") : QStringLiteral(" [history]"));
        }
        return out;
    }
    // A missing label gives false before its text is read. The text is compared as well, so a
    // label left with other words does not pass for the empty state.
    bool emptyShown() const
    {
        auto* l = page->findChild<QLabel*>(QStringLiteral("noUpdatesText"));
        return l && l->text() == QLatin1String("Bado hakuna updates zilizohifadhiwa.");
    }
    // Fills just the required fields and leaves the notes empty, so a save after this also shows
    // that notes are optional. Tests that need one bad value overwrite that field afterwards.
    void fillValid()
    {
        line("latest_version")->setText(QStringLiteral("1.0.3"));
        line("android_url")->setText(QStringLiteral("https://dl.example/app.apk"));
        line("windows_url")->setText(QStringLiteral("https://dl.example/setup.exe"));
    }
};

} // namespace

// Each test builds its own UpdatesScreen with its own fake servers, so request counts and messages
// start at zero. The usual order is to route the replies, open and wait, act on the form, then
// compare the recorded requests with the texts on screen. Routing the same script again changes
// the reply for the requests that follow, which is how a test gives the first load and the reload
// different answers.
class TestAppUpdateAdmin : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each data row, so no row
    // sees the application state left by the one before.
    void init() { testing_support::resetApplicationState(); }

    // The dashboard's catalogue creates the screen.
    void catalogueCreatesTheScreen()
    {
        // The servers are declared before the page so that the page is destroyed first, while they
        // still exist.
        testing_support::TwoServers servers;
        std::unique_ptr<QWidget> page(createScreen(QStringLiteral("AppUpdateAdminPage"), ScreenArgs{}));
        // The cast also gives null for a null page, so this one check covers both a name the
        // catalogue does not know and a screen of the wrong class.
        QVERIFY(qobject_cast<AppUpdateAdminPage*>(page.get()));
    }

    void opensWithTheFormAndTheRecordList()
    {
        UpdatesScreen s;
        // The reply is held back for 150 ms so that the first checks on the form run while the
        // list is still on its way.
        s.servers.primary.route(kList, FakeReply::json(Json{{"success", true}, {"data", sampleRecords()}}).after(150));
        s.open();
        QCOMPARE(s.page->appBar()->title(), QStringLiteral("Usimamizi wa App Updates"));
        QVERIFY(s.loading());
        // The form can be used at once, by keyboard from its first field.
        QVERIFY(s.line("latest_version")->isEnabled());
        QVERIFY(waitUntil([&] { return s.line("latest_version")->hasFocus(); }));
        QVERIFY(!s.toggle("force_update")->isChecked());
        QVERIFY(s.toggle("is_active")->isChecked());
        QStringList captions;
        // A caption is found under its field's key with "Label" added, for example
        // "android_urlLabel". The captions are gathered into one list so that a failure shows
        // which of them differs.
        for (const char* key : {"latest_version", "android_url", "windows_url", "notes"})
            captions << s.find<QLabel>(QString::fromLatin1(key) + QStringLiteral("Label"))->text();
        QCOMPARE(captions, (QStringList{"Version (mfano 1.0.3)", "Android APK URL", "Windows Installer URL", "Maelezo ya update (notes)"}));
        QCOMPARE(s.toggle("force_update")->text(), QStringLiteral("Force Update (Lazimisha update)"));
        QCOMPARE(s.toggle("is_active")->text(), QStringLiteral("Weka kama Active Update"));
        QCOMPARE(s.saveButton()->text(), QStringLiteral("Hifadhi App Update"));

        QVERIFY(waitUntil([&] { return !s.loading(); }));
        const auto asked = s.servers.primary.requestsTo(kList);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].path, QStringLiteral("/kdt/new/api/get_app_updates.php"));
        QCOMPARE(asked[0].rawQuery, QStringLiteral("limit=30"));
        // The primary answered, so the secondary server must not have been asked at all.
        QCOMPARE(s.servers.secondary.requests().size(), 0);
        // Only the exact text form "1" counts as on: the text "1" yes, JSON true no.
        QCOMPARE(s.cards(), (QStringList{
                                "Version 1.4.2 / Force: Ndiyo | Active: Ndiyo / 2026-12-01 10:00:00 [active]",
                                "Version 1.4.0 / Force: Hapana | Active: Hapana / 2026-11-01 09:30:00 [history]",
                                "Version - / Force: Hapana | Active: Hapana /  [history]",
                            }));
        QVERIFY(s.messages.isEmpty());
    }

    // Two outcomes are told apart. A readable reply without a list under "data" counts as an empty
    // list and gives no message. A bad status or an unreadable body gives a message and leaves the
    // earlier card in place. The 500 row carries a perfectly good empty list, to show that the
    // status alone decides there.
    void listReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: none; a trailing "*" matches the start
        QTest::addColumn<bool>("emptyList");
        QTest::newRow("data absent") << 200 << QByteArray(R"({"success":true})") << "" << true;
        QTest::newRow("data not a list") << 200 << QByteArray(R"({"data":{"a":1}})") << "" << true;
        QTest::newRow("top-level list") << 200 << QByteArray(R"([{"latest_version":"1.0"}])") << "" << true;
        QTest::newRow("status 500") << 500 << QByteArray(R"({"data":[]})") << "Kosa la kupakia updates: Exception: Server error 500" << false;
        // One entry that is not an object spoils the whole reply: the good record "2.0" in front
        // of it is not taken over on its own.
        QTest::newRow("number among records") << 200 << QByteArray(R"({"data":[{"latest_version":"2.0"},7]})")
                                              << "Kosa la kupakia updates: Jibu la server halikuweza kusomwa." << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << "Kosa la kupakia updates: Jibu la server halikuweza kusomwa." << false;
    }
    // A list that cannot be read keeps the records shown before.
    void listReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, emptyList);
        UpdatesScreen s;
        // The first load puts one known record on screen. Without it, keeping the old records and
        // showing none would look the same afterwards.
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array({Json{{"latest_version", "0.9.1"}}})}}));
        QVERIFY(s.openAndWait());
        QCOMPARE(s.cards().size(), 1);

        s.servers.primary.route(kList, FakeReply::text(body, status, "application/json"));
        s.find<QToolButton>(QStringLiteral("reloadUpdatesButton"))->click();
        // Both halves of the condition are needed. Without the count, the wait could end before
        // the reload had begun; without the loading check, it could end when the request has
        // arrived but its answer has not been handled.
        QVERIFY(waitUntil([&] { return s.servers.primary.countTo(kList) == 2 && !s.loading(); }));
        if (message.isEmpty()) {
            QVERIFY(s.messages.isEmpty());
        } else {
            QCOMPARE(s.messages.size(), 1);
            if (message.endsWith(QLatin1Char('*')))
                QVERIFY2(s.messages[0].text.startsWith(message.chopped(1)), qPrintable(s.messages[0].text));
            else
                QCOMPARE(s.messages[0].text, message);
            // A failed load uses the plain kind of message, unlike a failed save, which uses the
            // Error kind.
            QCOMPARE(s.messages[0].kind, SnackBar::Kind::Default);
        }
        QCOMPARE(s.emptyShown(), emptyList);
        QCOMPARE(s.cards().size(), emptyList ? 0 : 1);
    }

    // An empty error column means that the version is accepted and sent. The rule the rows
    // describe is two to four groups of the digits 0 to 9 with single dots between them, applied
    // after trimming: "  2.5.1 " is sent as "2.5.1", while "1. 0" fails because a blank inside is
    // not removed.
    void versionCheck_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "" << "Jaza version";
        QTest::newRow("blanks") << "   " << "Jaza version";
        QTest::newRow("one group") << "1" << "Version iwe kama 1.0.3";
        QTest::newRow("two groups") << "1.0" << "";
        QTest::newRow("three groups") << "1.0.3" << "";
        QTest::newRow("four groups") << "10.20.30.40" << "";
        QTest::newRow("five groups") << "1.2.3.4.5" << "Version iwe kama 1.0.3";
        QTest::newRow("letter") << "1.0.3b" << "Version iwe kama 1.0.3";
        QTest::newRow("trailing dot") << "1.0." << "Version iwe kama 1.0.3";
        QTest::newRow("leading v") << "v1.0" << "Version iwe kama 1.0.3";
        QTest::newRow("inner blank") << "1. 0" << "Version iwe kama 1.0.3";
        // These are digits to Unicode but not to this check, so a digit test that accepts any
        // script's digits would break this row.
        QTest::newRow("other digits") << QString::fromUtf8("١.٢") << "Version iwe kama 1.0.3";
        QTest::newRow("blanks around") << "  2.5.1 " << "";
    }
    void versionCheck()
    {
        QFETCH(QString, version);
        QFETCH(QString, error);
        UpdatesScreen s;
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}));
        s.servers.primary.route(kSave, FakeReply::json(Json{{"success", true}}));
        QVERIFY(s.openAndWait());
        // The form is made valid first and the version replaced afterwards, so nothing but the
        // version can stop the save.
        s.fillValid();
        s.line("latest_version")->setText(version);
        QVERIFY(s.save());
        QCOMPARE(s.error("latest_version"), error);
        const auto sent = s.servers.primary.requestsTo(kSave);
        QCOMPARE(sent.size(), error.isEmpty() ? 1 : 0);
        // A refused version leaves the list of requests empty, and indexing it then would be out
        // of range.
        if (!sent.isEmpty())
            QCOMPARE(json::text(sent[0].json()["latest_version"]), version.trimmed());
    }

    void addressesAreRequired()
    {
        UpdatesScreen s;
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}));
        QVERIFY(s.openAndWait());
        s.line("latest_version")->setText(QStringLiteral("1.2"));
        // Blanks alone count as empty for an address. Together with the untouched Windows address
        // this also shows that one press marks both fields instead of stopping at the first.
        s.line("android_url")->setText(QStringLiteral("  "));
        QVERIFY(s.save());
        QCOMPARE(s.error("latest_version"), QString());
        QCOMPARE(s.error("android_url"), QStringLiteral("Jaza android url"));
        QCOMPARE(s.error("windows_url"), QStringLiteral("Jaza windows url"));
        QCOMPARE(s.error("notes"), QString());
        QCOMPARE(s.servers.primary.countTo(kSave), 0);
        QVERIFY(s.messages.isEmpty());
        // Any non-empty text is an address.
        s.line("android_url")->setText(QStringLiteral("apk"));
        s.line("windows_url")->setText(QStringLiteral("exe"));
        // The save script gets its reply only now, because the first press must send nothing. The
        // count of one below therefore belongs to the second press.
        s.servers.primary.route(kSave, FakeReply::json(Json{{"success", true}}));
        QVERIFY(s.save());
        QCOMPARE(s.servers.primary.countTo(kSave), 1);
    }

    // The body in its key order with the trimmed texts and the flags as 1/0; a stored record
    // empties the form, resets the switches and reloads the list.
    void saveSendsTheRecordAndReloads()
    {
        UpdatesScreen s;
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}));
        s.servers.primary.route(kSave, FakeReply::json(Json{{"success", true}}));
        QVERIFY(s.openAndWait());
        QVERIFY(s.emptyShown());
        // The texts carry different kinds of surrounding space: blanks here, a tab after the
        // Windows address and line breaks around the notes. All of it must be gone from the body,
        // while the quotation marks inside the notes must survive as escapes.
        s.line("latest_version")->setText(QStringLiteral(" 1.5.0 "));
        s.line("android_url")->setText(QStringLiteral(" https://dl.example/a.apk "));
        s.line("windows_url")->setText(QStringLiteral("https://dl.example/w.exe\t"));
        s.notes()->setPlainText(QStringLiteral("\n Marekebisho ya \"ripoti\"\n"));
        // Each switch is moved away from its default, off to on here and on to off for is_active.
        // The body must then hold 1 and 0, and the later reset is visible on both.
        s.toggle("force_update")->click();
        s.toggle("is_active")->click();
        // The new list is routed before the save, since save() returns only once the reload has
        // ended. The reload then shows a card where the first load had shown the empty text.
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array({Json{{"latest_version", "1.5.0"}, {"is_active", 0}}})}}));
        QVERIFY(s.save());

        const auto sent = s.servers.primary.requestsTo(kSave);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].path, QStringLiteral("/kdt/new/api/set_app_update.php"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // The raw body is compared, not the parsed JSON, because parsing would hide a change in
        // key order, in escaping or from 1 to true.
        QCOMPARE(QString::fromUtf8(sent[0].body),
                 QStringLiteral(R"({"latest_version":"1.5.0","windows_url":"https://dl.example/w.exe",)"
                                R"("android_url":"https://dl.example/a.apk","force_update":1,)"
                                "\"notes\":\"Marekebisho ya \\\"ripoti\\\"\",\"is_active\":0}"));
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(s.messages[0].text, QStringLiteral("App update imehifadhiwa kikamilifu."));
        QCOMPARE(s.messages[0].kind, SnackBar::Kind::Success);
        QCOMPARE(s.nav.snackBar()->durationMs(), 4000);
        for (const char* key : {"latest_version", "android_url", "windows_url"})
            QCOMPARE(s.line(QString::fromLatin1(key))->text(), QString());
        QCOMPARE(s.notes()->toPlainText(), QString());
        QVERIFY(!s.toggle("force_update")->isChecked());
        QVERIFY(s.toggle("is_active")->isChecked());
        QCOMPARE(s.servers.primary.countTo(kList), 2);
        QCOMPARE(s.cards(), (QStringList{"Version 1.5.0 / Force: Hapana | Active: Hapana /  [history]"}));
        QCOMPARE(s.servers.secondary.requests().size(), 0);
    }

    // A record counts as stored when "success" is JSON true or "status" is the text "success",
    // even under HTTP 500. The text "true" is not enough. In a refusal the message may be a
    // number, so 12 is shown as "12", and a missing message gets a fixed text.
    void saveReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // a trailing "*" matches the start
        QTest::newRow("status success under 500") << 500 << QByteArray(R"({"status":"success"})")
                                                  << "App update imehifadhiwa kikamilifu.";
        QTest::newRow("neither flag") << 200 << QByteArray(R"({"success":false,"status":"error","message":"Version ipo tayari"})")
                                      << "Kosa: Exception: Version ipo tayari";
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true","message":12})") << "Kosa: Exception: 12";
        QTest::newRow("no message") << 200 << QByteArray(R"({"success":false})") << "Kosa: Exception: Imeshindikana kuhifadhi update";
        // Under an error status (a 2xx ends the asking whatever its body: the script ran).
        QTest::newRow("array") << 500 << QByteArray("[1]") << "Kosa: Jibu la server halikuweza kusomwa.";
        QTest::newRow("not JSON") << 500 << QByteArray("Fatal error") << "Kosa: Jibu la server halikuweza kusomwa.";
    }
    void saveReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        UpdatesScreen s;
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}));
        s.servers.primary.route(kSave, FakeReply::text(body, status, "application/json"));
        QVERIFY(s.openAndWait());
        s.fillValid();
        // The switch is moved off its default so that the end state tells the cases apart: a
        // stored record turns it off again, a refused one leaves it on.
        s.toggle("force_update")->click();
        QVERIFY(s.save());
        QCOMPARE(s.messages.size(), 1);
        // The outcome is derived from the expected text: the success message begins with "App
        // update", the failures with "Kosa". A new row has to keep to these openings, or the
        // checks on kind, form and reload below take the wrong branch.
        const bool stored = expected.startsWith(QLatin1String("App update"));
        if (expected.endsWith(QLatin1Char('*')))
            QVERIFY2(s.messages[0].text.startsWith(expected.chopped(1)), qPrintable(s.messages[0].text));
        else
            QCOMPARE(s.messages[0].text, expected);
        QCOMPARE(s.messages[0].kind, stored ? SnackBar::Kind::Success : SnackBar::Kind::Error);
        // A refused record leaves the form as it was and loads nothing.
        QCOMPARE(s.line("latest_version")->text(), stored ? QString() : QStringLiteral("1.0.3"));
        QCOMPARE(s.toggle("force_update")->isChecked(), !stored);
        QCOMPARE(s.servers.primary.countTo(kList), stored ? 2 : 1);
    }

    // Enter in a field while the save runs (the button is busy, the field keeps the focus)
    // sends no second record.
    void enterWhileSavingSendsNothing()
    {
        UpdatesScreen s;
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}));
        // The 400 ms delay keeps the first save running while the second Enter and the mouse click
        // are delivered.
        s.servers.primary.route(kSave, FakeReply::json(Json{{"success", true}}).after(400));
        QVERIFY(s.openAndWait());
        s.fillValid();
        s.line("latest_version")->setFocus();
        QTest::keyClick(s.line("latest_version"), Qt::Key_Return);
        // Waiting for the request to reach the server makes sure that the later presses fall
        // inside the running save and do not come before it.
        QVERIFY(s.servers.primary.waitForRequestsTo(kSave, 1));
        QTest::keyClick(s.line("android_url"), Qt::Key_Return);
        QTest::mouseClick(s.saveButton(), Qt::LeftButton);
        QVERIFY(s.waitForMessages(1));
        // The requests are counted only when the screen is at rest, so that a second record sent
        // late would still be seen.
        QVERIFY(waitUntil([&] { return s.saveButton()->isEnabled() && !s.loading(); }));
        QCOMPARE(s.servers.primary.countTo(kSave), 1);
    }

    void saveButtonIsBusyUntilTheReloadEnds()
    {
        UpdatesScreen s;
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}));
        s.servers.primary.route(kSave, FakeReply::json(Json{{"success", true}}));
        QVERIFY(s.openAndWait());
        s.fillValid();
        // Only the reload is slowed, as the first load is already over. This opens a stretch of
        // 300 ms in which the save has been answered but the list has not.
        s.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}).after(300));
        s.saveButton()->click();
        QVERIFY(!s.saveButton()->isEnabled());
        QCOMPARE(s.saveButton()->text(), QStringLiteral("Inahifadhi..."));
        // The second list request follows the save's answer, so its arrival proves that the button
        // is now held by the reload alone.
        QVERIFY(s.servers.primary.waitForRequestsTo(kList, 2));
        QVERIFY(!s.saveButton()->isEnabled()); // still saving while the list reloads
        QVERIFY(waitUntil([&] { return s.saveButton()->isEnabled(); }));
        QCOMPARE(s.saveButton()->text(), QStringLiteral("Hifadhi App Update"));
        QCOMPARE(s.servers.primary.countTo(kSave), 1);
    }
};

// A class with Q_OBJECT declared in a .cpp file needs its moc output included in that same file,
// as is done below; without it the class's meta-object code is missing at link time.
KELMO_TEST(TestAppUpdateAdmin)
#include "tst_app_update_admin.moc"
