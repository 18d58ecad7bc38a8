// The system settings editor driven as a user would: it opens on the service's settings,
// the user edits the fields and switches and presses save; the tests check what reached the
// primary server and what the screen shows.
#include "admin/system_settings_admin_page.h"
#include "core/dashboard_navigation.h"
#include "core/system_settings_service.h"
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
#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using testing_support::waitUntil;

namespace {

// The script names serve both as route keys and for counting requests. The server sees them under
// a longer path, such as /kdt/new/api/get_system_settings.php.
const QString kGet = QStringLiteral("get_system_settings.php");
const QString kSet = QStringLiteral("set_system_settings.php");

// The order counts: the expected states and labels in opensOnTheServersSettings are matched to
// these keys by position. maintenance_mode is a switch too but is checked by itself, since it
// starts off in the defaults while these seven start on.
const QStringList kSwitchKeys{"enable_registration", "enable_reports", "enable_assets", "enable_hr",
                              "enable_katiba_feedback", "enable_app_updates", "enable_user_management"};

// The flags come in mixed forms on purpose of coverage: booleans, the numbers 1 and 0, and the
// texts "0" and "false". The page has to read both texts as off. Several values differ from the
// built-in defaults, which lets a test tell the two apart.
Json serverSettings()
{
    return Json{{"app_title", "KELMO Kitaifa"},
                {"dashboard_subtitle", "Mfumo wa usimamizi"},
                {"maintenance_mode", 1},
                {"maintenance_message", "Tunarekebisha seva"},
                {"enable_registration", true},
                {"enable_reports", "0"},
                {"enable_assets", false},
                {"enable_hr", 1},
                {"enable_katiba_feedback", "false"},
                {"enable_app_updates", true},
                {"enable_user_management", 0}};
}

struct SettingsScreen : PushedPage<SystemSettingsAdminPage> {
    SettingsScreen() : PushedPage({900, 1000}) {}
    // The replies must be routed before this is called, because opening starts the load. False
    // means that the progress view was still showing when the wait ran out.
    bool openAndWait()
    {
        open();
        return waitUntil([&] { return !loading(); });
    }
    // Index 0 of the stack is the progress view. Another index means the load has ended, whether
    // the form then holds fetched, kept or default settings.
    bool loading() const { return find<QStackedWidget>(QStringLiteral("settingsStack"))->currentIndex() == 0; }
    QPlainTextEdit* message() const { return find<QPlainTextEdit>(QStringLiteral("maintenance_messageField")); }
    QPushButton* saveButton() const { return find<QPushButton>(QStringLiteral("saveSettingsButton")); }
    // Looks at the label's own state within the page, whether or not the window is on show.
    bool warningShown() const { return find<QLabel>(QStringLiteral("settingsDefaultsWarning"))->isVisibleTo(page); }
    // Presses save and waits for the save to end (bounded).
    bool save()
    {
        // The click must disable the button before it returns, or the wait below would end before
        // the save has begun; saveButtonIsBusyWhileSaving checks that. When the form is refused
        // the button stays enabled and the wait ends at once. True therefore means that no save is
        // running, not that one succeeded.
        saveButton()->click();
        return waitUntil([&] { return saveButton()->isEnabled(); });
    }
};

} // namespace

class TestSystemSettingsAdmin : public QObject {
    Q_OBJECT

private slots:
    // The settings service keeps the last record beyond the life of a page.
    // failedLoadWarnsThatTheFormHoldsDefaults needs a service that has fetched nothing, so what
    // other tests fetched must not reach it.
    void init() { testing_support::resetApplicationState(); }
    void cleanup() { testing_support::resetApplicationState(); }

    // The dashboard's catalogue creates the screen.
    void catalogueCreatesTheScreen()
    {
        testing_support::TwoServers servers;
        // The page is not pushed on a navigator here, so the test owns it. It is destroyed before
        // the servers, which were declared first.
        std::unique_ptr<QWidget> page(createScreen(QStringLiteral("SystemSettingsAdminPage"), ScreenArgs{}));
        // qobject_cast gives null both for a page of another class and for no page at all, so one
        // check covers the two failures.
        QVERIFY(qobject_cast<SystemSettingsAdminPage*>(page.get()));
    }

    void opensOnTheServersSettings()
    {
        SettingsScreen s;
        // The reply is held back for 150 ms, so that loading() can be seen true right after
        // open(). The record sits under "data" here, while other tests send it bare; the page has
        // to accept both shapes.
        s.servers.primary.route(kGet, FakeReply::json(Json{{"success", true}, {"data", serverSettings()}}).after(150));
        s.open();
        QCOMPARE(s.page->appBar()->title(), QStringLiteral("System Customization"));
        QVERIFY(s.loading()); // only the progress indicator until the settings arrive
        QVERIFY(waitUntil([&] { return !s.loading(); }));

        const auto asked = s.servers.primary.requestsTo(kGet);
        // Opening asks once: a second request would show up in this count.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].method, QByteArray("GET"));
        QCOMPARE(asked[0].path, QStringLiteral("/kdt/new/api/get_system_settings.php"));

        QCOMPARE(s.line("app_title")->text(), QStringLiteral("KELMO Kitaifa"));
        QCOMPARE(s.line("dashboard_subtitle")->text(), QStringLiteral("Mfumo wa usimamizi"));
        QCOMPARE(s.message()->toPlainText(), QStringLiteral("Tunarekebisha seva"));
        QVERIFY(s.toggle("maintenance_mode")->isChecked());
        // One entry for each of kSwitchKeys, in that order. The second is off because the server
        // sent the text "0", the fourth on because it sent 1, and the fifth off because it sent
        // the text "false".
        const QList<bool> expected{true, false, false, true, false, true, false};
        for (int i = 0; i < kSwitchKeys.size(); ++i)
            QCOMPARE(s.toggle(kSwitchKeys[i])->isChecked(), expected[i]);
        QVERIFY(!s.warningShown());
        QVERIFY(s.messages.isEmpty());

        // Labels of the switches, top to bottom.
        QStringList labels;
        for (const QString& key : kSwitchKeys)
            labels << s.toggle(key)->text();
        QCOMPARE(labels, (QStringList{"Washa/Zima Usajili", "Washa/Zima Ripoti", "Washa/Zima Mali", "Washa/Zima HR",
                                      "Washa/Zima Maoni ya Katiba", "Washa/Zima App Updates", "Washa/Zima User Management"}));
        QCOMPARE(s.toggle("maintenance_mode")->text(), QStringLiteral("Maintenance Mode"));
        QCOMPARE(s.saveButton()->text(), QStringLiteral("Hifadhi Settings"));
    }

    // With the server unreachable and nothing fetched before, the form holds the built-in
    // defaults: a red warning says so (saving would overwrite the real settings), no transient
    // message is shown, and saving stays possible.
    void failedLoadWarnsThatTheFormHoldsDefaults()
    {
        SettingsScreen s;
        // The connection is dropped without a reply, and the service has nothing kept to fall back
        // on, so what remains are the defaults checked below.
        s.servers.primary.route(kGet, FakeReply::drop());
        s.servers.primary.route(kSet, FakeReply::json(Json{{"success", true}}));
        QVERIFY(s.openAndWait());
        QCOMPARE(s.line("app_title")->text(), QStringLiteral("KELMO"));
        QCOMPARE(s.line("dashboard_subtitle")->text(), QStringLiteral("KELMO Management system"));
        QCOMPARE(s.message()->toPlainText(), QString());
        QVERIFY(!s.toggle("maintenance_mode")->isChecked());
        for (const QString& key : kSwitchKeys)
            QVERIFY(s.toggle(key)->isChecked());
        QVERIFY(s.warningShown());
        // Only the start of the warning is compared, so the rest of its wording may change without
        // touching this test.
        QVERIFY(s.find<QLabel>(QStringLiteral("settingsDefaultsWarning"))->text().startsWith(QStringLiteral("Imeshindikana kupakia settings")));
        QVERIFY(s.messages.isEmpty());

        // The defaults can be saved as they stand. Once they are stored, the form and the server
        // agree, and the warning must go.
        QVERIFY(s.save());
        QCOMPARE(s.servers.primary.countTo(kSet), 1);
        QCOMPARE(s.messages.last().text, QStringLiteral("System settings zimehifadhiwa."));
        QVERIFY(!s.warningShown());
    }

    // A failed load after an earlier successful fetch shows the kept settings, and no warning.
    void failedLoadShowsTheLastFetchedSettings()
    {
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        // The fetch has to be finished before the route is changed, so that the service holds the
        // good record when the page's own load fails.
        testing_support::runTask(SystemSettingsService::fetch());
        s.servers.primary.route(kGet, FakeReply::text("<html>down</html>", 503));
        QVERIFY(s.openAndWait());
        QCOMPARE(s.line("app_title")->text(), QStringLiteral("KELMO Kitaifa"));
        // enable_assets is off in the served record and on in the defaults, so this tells kept
        // settings from a fallback to the defaults.
        QVERIFY(!s.toggle("enable_assets")->isChecked());
        QVERIFY(!s.warningShown());
        QVERIFY(s.messages.isEmpty());
    }

    void validation_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("titleError");
        QTest::addColumn<QString>("subtitleError");
        // These two strings sit exactly on the limits of 120 and 255 characters. The rows add one
        // character to go over.
        const QString t120(120, QLatin1Char('a'));
        const QString s255(255, QLatin1Char('b'));
        QTest::newRow("120 characters") << t120 << "" << "" << "";
        QTest::newRow("121 characters") << t120 + "a" << "" << "Lisizidi herufi 120" << "";
        // 125 characters are typed, but 120 remain once the blanks around them are removed, so the
        // title passes.
        QTest::newRow("blanks not counted") << "   " + t120 + "  " << "" << "" << "";
        // Blanks alone count as empty after trimming and get the same message as the empty title
        // in the next row.
        QTest::newRow("blanks only") << "    " << "" << "Jaza jina la app" << "";
        QTest::newRow("empty title") << "" << "x" << "Jaza jina la app" << "";
        // Characters, not UTF-16 units: 120 letters outside the basic plane pass.
        QTest::newRow("120 wide characters") << QString::fromUcs4(std::u32string(120, U'\U0001F600').c_str()) << "" << "" << "";
        QTest::newRow("255 subtitle") << "KELMO" << s255 << "" << "";
        QTest::newRow("256 subtitle") << "KELMO" << s255 + "b" << "" << "Lisizidi herufi 255";
        // The subtitle is 258 characters as typed and 256 after trimming, still one too many. Both
        // messages must show after a single press, so the check may not stop at the first bad
        // field.
        QTest::newRow("both refused") << "" << " " + s255 + "b " << "Jaza jina la app" << "Lisizidi herufi 255";
    }
    void validation()
    {
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, titleError);
        QFETCH(QString, subtitleError);
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        s.servers.primary.route(kSet, FakeReply::json(Json{{"success", true}}));
        QVERIFY(s.openAndWait());
        s.line("app_title")->setText(title);
        s.line("dashboard_subtitle")->setText(subtitle);
        // save() returns true for a refused form as well, since its button never becomes busy. The
        // request count below is what tells the two cases apart.
        QVERIFY(s.save());
        // An empty expected text means that the field must show no error.
        QCOMPARE(s.error("app_title"), titleError);
        QCOMPARE(s.error("dashboard_subtitle"), subtitleError);
        const bool passes = titleError.isEmpty() && subtitleError.isEmpty();
        // A refused form must not reach the server at all. The errors stand at the fields, so no
        // message appears on top of them either.
        QCOMPARE(s.servers.primary.countTo(kSet), passes ? 1 : 0);
        if (!passes)
            QVERIFY(s.messages.isEmpty());
    }

    // The saved record: all eleven keys in record order, flags as JSON booleans, texts trimmed;
    // the fields keep what was typed; the service holds the saved record.
    void saveSendsTheElevenKeysInOrder()
    {
        SettingsScreen s;
        // The record comes under "data" without a "success" flag, and the save is answered with
        // "status" in place of "success". Both shapes have to work.
        s.servers.primary.route(kGet, FakeReply::json(Json{{"data", serverSettings()}}));
        s.servers.primary.route(kSet, FakeReply::json(Json{{"status", "success"}}));
        QVERIFY(s.openAndWait());
        s.line("app_title")->setText(QStringLiteral("  KELMO Mpya  "));
        // An empty subtitle is allowed and goes out as "", so its key stays in the record.
        s.line("dashboard_subtitle")->clear();
        s.message()->setPlainText(QStringLiteral("  Rudi baadaye \n"));
        s.toggle("maintenance_mode")->click();   // off
        s.toggle("enable_reports")->click();     // on
        s.toggle("enable_hr")->click();          // off
        QVERIFY(s.save());

        const auto sent = s.servers.primary.requestsTo(kSet);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].path, QStringLiteral("/kdt/new/api/set_system_settings.php"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        // The body is compared as text and not as parsed JSON, because parsing would hide the
        // order of the keys. Switches nobody touched are normalised too: enable_katiba_feedback
        // arrived as the text "false" and leaves as the boolean false.
        QCOMPARE(QString::fromUtf8(sent[0].body),
                 QStringLiteral(R"({"app_title":"KELMO Mpya","dashboard_subtitle":"","maintenance_mode":false,)"
                                R"("maintenance_message":"Rudi baadaye","enable_registration":true,"enable_reports":true,)"
                                R"("enable_assets":false,"enable_hr":false,"enable_katiba_feedback":false,)"
                                R"("enable_app_updates":true,"enable_user_management":false})"));
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(s.messages[0].text, QStringLiteral("System settings zimehifadhiwa."));
        QCOMPARE(s.messages[0].kind, SnackBar::Kind::Success);
        QCOMPARE(s.nav.snackBar()->durationMs(), 4000);
        QCOMPARE(s.line("app_title")->text(), QStringLiteral("  KELMO Mpya  "));
        // The service holds the trimmed title, while the field above still shows the blanks around
        // it. A later reader of the settings thus gets what was sent, without a new fetch.
        QCOMPARE(SystemSettingsService::cache().app_title, QStringLiteral("KELMO Mpya"));
        QVERIFY(!SystemSettingsService::cache().enable_hr);
    }

    void saveReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the whole message, or its start when it ends in "*"
        QTest::addColumn<bool>("stored");
        QTest::newRow("success true") << 200 << QByteArray(R"({"success":true})") << "System settings zimehifadhiwa." << true;
        QTest::newRow("status success") << 200 << QByteArray(R"({"status":"success"})") << "System settings zimehifadhiwa." << true;
        // The server's own message is shown behind a fixed prefix. In the next row the reply has
        // no message, and a general text takes its place.
        QTest::newRow("refused with message") << 200 << QByteArray(R"({"success":false,"message":"Huna ruhusa"})")
                                              << "Kosa: Exception: Huna ruhusa" << false;
        // Success must be the boolean true; the text "true" is refused. This is stricter than the
        // reading of the settings' flags, where texts are understood.
        QTest::newRow("success text is no success") << 200 << QByteArray(R"({"success":"true"})")
                                                    << "Kosa: Exception: Imeshindikana kuhifadhi" << false;
        // The error status outweighs "success":true in the body, but the body's message is still
        // the one shown.
        QTest::newRow("success under 500") << 500 << QByteArray(R"({"success":true,"message":"Seva imeanguka"})")
                                           << "Kosa: Exception: Seva imeanguka" << false;
        // Under an error status (a 2xx ends the asking whatever its body: the script ran).
        QTest::newRow("array reply") << 500 << QByteArray("[]") << "Kosa: Jibu la server halikuweza kusomwa." << false;
        // A body that cannot be read gives a fixed text, and none of the HTML reaches the user.
        QTest::newRow("not JSON") << 500 << QByteArray("<html>oops</html>") << "Kosa: Jibu la server halikuweza kusomwa." << false;
    }
    void saveReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(bool, stored);
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        // The type is application/json even for the HTML body, so the page has to find out from
        // the content that it cannot be read.
        s.servers.primary.route(kSet, FakeReply::text(body, status, "application/json"));
        QVERIFY(s.openAndWait());
        s.line("app_title")->setText(QStringLiteral("Jina Jipya"));
        // The served record has enable_assets off, so this click turns it on. That makes the
        // switch a second entry, besides the title, whose survival can be checked after a failed
        // save.
        s.toggle("enable_assets")->click();
        QVERIFY(s.save());
        // One save gives exactly one message, whichever way it ends.
        QCOMPARE(s.messages.size(), 1);
        if (expected.endsWith(QLatin1Char('*')))
            QVERIFY2(s.messages[0].text.startsWith(expected.chopped(1)), qPrintable(s.messages[0].text));
        else
            QCOMPARE(s.messages[0].text, expected);
        QCOMPARE(s.messages[0].kind, stored ? SnackBar::Kind::Success : SnackBar::Kind::Error);
        // The form keeps every entry either way; only a stored record reaches the service.
        QCOMPARE(s.line("app_title")->text(), QStringLiteral("Jina Jipya"));
        QVERIFY(s.toggle("enable_assets")->isChecked());
        // After a refused save the service must still hold the title it got when the page loaded.
        // Otherwise the rest of the application would show a name the server never stored.
        QCOMPARE(SystemSettingsService::cache().app_title, stored ? QStringLiteral("Jina Jipya") : QStringLiteral("KELMO Kitaifa"));
    }

    void networkFailureOfTheSave()
    {
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        // The request arrives but its reply is lost, so the page cannot know the outcome. The
        // message therefore says that the settings may be saved already and asks the user to look
        // before saving again.
        s.servers.primary.route(kSet, FakeReply::drop());
        QVERIFY(s.openAndWait());
        QVERIFY(s.save());
        QCOMPARE(s.messages.size(), 1);
        // Read and dropped: the settings may be saved.
        QCOMPARE(s.messages[0].text, QStringLiteral("Hatukupata jibu kamili la server: huenda settings hizi tayari zimehifadhiwa. "
                                                    "Fungua ukurasa huu upya kuona kabla ya kuhifadhi tena."));
        QCOMPARE(s.messages[0].kind, SnackBar::Kind::Error);
        // The lost reply must not lead to the request being sent to this server a second time.
        QCOMPARE(s.servers.primary.countTo(kSet), 1);
    }

    void saveButtonIsBusyWhileSaving()
    {
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        // The 300 ms delay leaves time to look at the busy state and to press again before the
        // reply comes.
        s.servers.primary.route(kSet, FakeReply::json(Json{{"success", true}}).after(300));
        QVERIFY(s.openAndWait());
        s.saveButton()->click();
        // No events are processed between the click and this line, so the button must be disabled
        // within the click itself. save() depends on that.
        QVERIFY(!s.saveButton()->isEnabled());
        QCOMPARE(s.saveButton()->text(), QStringLiteral("Inahifadhi..."));
        s.saveButton()->click(); // does nothing while the save runs
        QVERIFY(waitUntil([&] { return s.saveButton()->isEnabled(); }));
        QCOMPARE(s.saveButton()->text(), QStringLiteral("Hifadhi Settings"));
        // Counted after the save has ended, so that a request caused by the second click would be
        // included.
        QCOMPARE(s.servers.primary.countTo(kSet), 1);
    }

    // By keyboard: a second Space while the save runs sends nothing and the focus stays on the
    // button (it does not move on to the control after it).
    void secondSpaceWhileSavingKeepsTheFocus()
    {
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        s.servers.primary.route(kSet, FakeReply::json(Json{{"success", true}}).after(400));
        QVERIFY(s.openAndWait());
        // Keyboard focus is only given in an active window, so the focus checks below would mean
        // nothing without this.
        QVERIFY(QTest::qWaitForWindowActive(&s.nav));
        s.saveButton()->setFocus();
        QTest::keyClick(s.saveButton(), Qt::Key_Space);
        // Waits until the server has the request. Its reply is held for 400 ms, so the second
        // Space falls within the running save.
        QVERIFY(s.servers.primary.waitForRequestsTo(kSet, 1));
        // Qt normally passes the focus on when a focused widget is disabled, so the page has to
        // take care that it stays here.
        QCOMPARE(QApplication::focusWidget(), s.saveButton());
        // The key goes to whatever holds the focus and not to the button by name. Had the focus
        // moved on, the Space would press the neighbouring control, just as it would for a user.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), s.saveButton());
        QVERIFY(waitUntil([&] { return s.saveButton()->isEnabled(); }));
        QCOMPARE(QApplication::focusWidget(), s.saveButton());
        // The second Space must not have left the screen either.
        QCOMPARE(s.nav.currentPage(), s.page.data());
        QCOMPARE(s.servers.primary.countTo(kSet), 1);
    }

    // Enter in a field while the save runs sends no second save.
    void enterWhileSavingSendsNothing()
    {
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        s.servers.primary.route(kSet, FakeReply::json(Json{{"success", true}}).after(400));
        QVERIFY(s.openAndWait());
        // Return in a field starts a save without the button, so a disabled button is no
        // protection on this path. Both fields are tried while the reply is pending.
        QTest::keyClick(s.line("app_title"), Qt::Key_Return);
        QVERIFY(s.servers.primary.waitForRequestsTo(kSet, 1));
        QTest::keyClick(s.line("app_title"), Qt::Key_Return);
        QTest::keyClick(s.line("dashboard_subtitle"), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return s.saveButton()->isEnabled(); }));
        QCOMPARE(s.servers.primary.countTo(kSet), 1);
    }

    // Reloading replaces unsaved changes with the service's settings.
    void reloadReplacesUnsavedChanges()
    {
        SettingsScreen s;
        s.servers.primary.route(kGet, FakeReply::json(serverSettings()));
        QVERIFY(s.openAndWait());
        s.line("app_title")->setText(QStringLiteral("Haijahifadhiwa"));
        s.toggle("enable_registration")->click();
        s.find<QToolButton>(QStringLiteral("reloadSettingsButton"))->click();
        // The form is not loading before the reload begins either, so the second request is waited
        // for as well. Without the count the wait could end on the old state.
        QVERIFY(waitUntil([&] { return s.servers.primary.countTo(kGet) == 2 && !s.loading(); }));
        QCOMPARE(s.line("app_title")->text(), QStringLiteral("KELMO Kitaifa"));
        // The served record has this switch on and the click turned it off, so finding it on again
        // shows that switches are replaced along with the texts.
        QVERIFY(s.toggle("enable_registration")->isChecked());
    }
};

KELMO_TEST(TestSystemSettingsAdmin)
#include "tst_system_settings_admin.moc"
