// The user's own password change from the dashboard: the dialog's checks, the five addresses
// tried in turn, the reply that decides, and the kept offline password.
#include "dashboard_fixture.h"

#include "support/test_registry.h"

using testing_support::runTask;
using testing_support::waitUntil;

namespace {
// Opens the dialog from the app bar and fills it in; returns the dialog.
QWidget* fillDialog(DashboardWindow& w, const QString& current, const QString& next, const QString& repeat)
{
    // The click goes through the real button, so a dashboard that ignores it leaves no dialog on
    // top and the caller gets nullptr. aSecondChangeWhileOneRunsIsIgnored() counts on that result.
    QTest::mouseClick(w.find<QToolButton>("changePasswordButton"), Qt::LeftButton);
    QWidget* dialog = w.navigator->topOverlay();
    if (!dialog || dialog->objectName() != QLatin1String("changePasswordDialog"))
        return nullptr;
    // Key clicks add to what a field already holds, so this relies on a newly opened dialog with
    // empty fields. Blanks in the arguments are typed as they are, which the trimming rows of
    // dialogChecks_data() need.
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("currentPasswordField")), current);
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("newPasswordField")), next);
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("repeatPasswordField")), repeat);
    return dialog;
}

// Needs the dialog that fillDialog() returned. The pointer is used without a check, so a test that
// passes the result straight on expects the dialog to have opened.
void save(QWidget* dialog)
{
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
}

// Asks the offline login itself instead of looking into its storage, so a true means that this
// password really signs in. The address is fixed to the one init() caches, whichever user the
// dashboard was opened with.
bool offlineSignIn(const QString& password)
{
    return runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("asha@kelmo.example"), password)).has_value();
}
} // namespace

// Qt Test runs init() and cleanup() around each data row too, not just around each function. So
// every row starts with "zamani-1" as the kept offline password, and a check that it still signs
// in means the change left it alone.
class TestPasswordChange : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        resetApplicationState();
        // Cached after the reset, so the reset cannot take the login away again. With no kept
        // login, the checks that the old password still works would fail for a reason that has
        // nothing to do with the change.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("zamani-1"), demoUser()));
    }
    void cleanup() { resetApplicationState(); }

    // A row with a refusal leaves sentCurrent and sentNew empty, as the test returns before it
    // reads them. Each refused row breaks the one rule it is named for, or shows which of two
    // rules speaks first.
    void dialogChecks_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("refusal"); // empty: the dialog closes and sends
        QTest::addColumn<QString>("sentCurrent");
        QTest::addColumn<QString>("sentNew");
        QTest::newRow("current empty") << "" << "mpya1" << "mpya1" << "Jaza sehemu zote za password." << "" << "";
        QTest::newRow("repeat empty") << "zamani-1" << "mpya1" << "" << "Jaza sehemu zote za password." << "" << "";
        QTest::newRow("three characters") << "zamani-1" << "abc" << "abc" << "Password mpya iwe angalau herufi 4." << "" << "";
        // Four characters are typed but three remain once the blank is dropped, and 3 is below the
        // minimum of 4. A length check on the raw text would let this one through.
        QTest::newRow("three characters and a blank") << "zamani-1" << " abc" << " abc" << "Password mpya iwe angalau herufi 4." << "" << "";
        // Raw length 4 would satisfy the minimum, but nothing remains after trimming. The expected
        // text is the one for empty fields, so that check has to come before the one for length.
        QTest::newRow("four blanks") << "zamani-1" << "    " << "    " << "Jaza sehemu zote za password." << "" << "";
        QTest::newRow("current of blanks") << "   " << "mpya1" << "mpya1" << "Jaza sehemu zote za password." << "" << "";
        // Both new values have five characters, so the length check passes and the comparison is
        // what refuses them.
        QTest::newRow("repeat differs") << "zamani-1" << "mpya1" << "mpya2" << "Password mpya hazilingani." << "" << "";
        QTest::newRow("all fine") << "zamani-1" << "mpya1" << "mpya1" << "" << "zamani-1" << "mpya1";
        // "mpya1 " and " mpya1" differ as typed and are equal once trimmed, so the comparison must
        // work on the trimmed values. The same trimmed values are sent: "zamani-1" and "mpya1".
        QTest::newRow("blanks around are dropped") << " zamani-1 " << "mpya1 " << " mpya1" << "" << "zamani-1" << "mpya1";
    }
    void dialogChecks()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, repeat);
        QFETCH(QString, refusal);
        QFETCH(QString, sentCurrent);
        QFETCH(QString, sentNew);
        DashboardWindow w;
        // The route is there for the refused rows too. If a refused dialog did send, the request
        // would be counted instead of getting lost.
        w.servers.primary.route(QStringLiteral("change_password.php"), FakeReply::json(Json{{"success", true}}));
        w.open();
        QWidget* dialog = fillDialog(w, current, next, repeat);
        QVERIFY(dialog);
        save(dialog);
        // A refusal is a warning and keeps the same dialog on top, so the user can correct the
        // fields without typing everything again.
        if (!refusal.isEmpty()) {
            QVERIFY(w.waitForMessages(1));
            QCOMPARE(w.messages.last().text, refusal);
            QCOMPARE(w.messages.last().kind, SnackBar::Kind::Warning);
            QCOMPARE(w.navigator->topOverlay(), dialog);
            // Gives a request that was wrongly sent time to reach the server. Without the pause
            // the count of 0 could be read too early and prove nothing.
            QTest::qWait(50);
            QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), 0);
            return;
        }
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.navigator->topOverlay(), nullptr);
        const auto sent = w.servers.primary.requestsTo(QStringLiteral("change_password.php"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        // The body is compared as text, so a missing or extra field, another order of the fields,
        // or a user_id sent as "7" instead of 7 makes the test fail.
        const Json expected{{"user_id", 7}, {"email", "asha@kelmo.example"}, {"current_password", sentCurrent.toStdString()},
                            {"new_password", sentNew.toStdString()}};
        QCOMPARE(QString::fromUtf8(sent.first().body), json::dump(expected));
        QCOMPARE(w.messages.last().text, QStringLiteral("Password imebadilishwa."));
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Success);
        // After a success the kept login must have moved to the trimmed new password. Both
        // directions are checked, since a login that accepted any password would pass the first
        // line alone.
        QVERIFY(offlineSignIn(sentNew));
        QVERIFY(!offlineSignIn(QStringLiteral("zamani-1")));
    }

    void cancelSendsNothing()
    {
        DashboardWindow w;
        w.open();
        QWidget* dialog = fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1"));
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        // The first dialog has to be gone before the second fillDialog() call, which takes
        // whatever overlay is on top and would otherwise type into the old one.
        QCOMPARE(w.navigator->topOverlay(), nullptr);
        // Escape closes it too.
        dialog = fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1"));
        QVERIFY(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(w.navigator->topOverlay(), nullptr);
        // One pause covers both ways of closing: a request sent by Cancel or by Escape would have
        // arrived by the time of the count.
        QTest::qWait(50);
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), 0);
        QVERIFY(w.messages.isEmpty());
    }

    // By keyboard alone: the first field has the first focus, Tab runs through the three fields
    // and the two buttons and comes round again without leaving the dialog, Enter on "Hifadhi"
    // sends, Escape closes and the focus goes back to the password button.
    void dialogByKeyboard()
    {
        DashboardWindow w;
        w.servers.primary.route(QStringLiteral("change_password.php"), FakeReply::json(Json{{"success", true}}));
        w.open();
        auto* opener = w.find<QToolButton>("changePasswordButton");
        // The button needs the focus before Space is pressed, as it is also the widget that must
        // get the focus back once Escape has closed the dialog.
        opener->setFocus();
        QTest::keyClick(opener, Qt::Key_Space);
        QWidget* dialog = w.navigator->topOverlay();
        QVERIFY(dialog && dialog->objectName() == QLatin1String("changePasswordDialog"));
        // The first field stands at the end again to test the way round: six names make five Tab
        // presses, and the fifth goes from saveButton back to currentPasswordField.
        const QStringList order{"currentPasswordField", "newPasswordField", "repeatPasswordField", "cancelButton", "saveButton",
                                "currentPasswordField"};
        // Polled, because the focus may arrive after the dialog is already on top. The Tab presses
        // below go to the focus widget and would start from the wrong place without this wait.
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == order.first(); }));
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), order.at(i));
        }
        // Shift+Tab on the first field must go round backwards as well, to the last button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("saveButton"));
        // Escape is pressed on the save button, not on the dialog, so it has to work from a child
        // that holds the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(w.navigator->topOverlay(), nullptr);
        QCOMPARE(QApplication::focusWidget(), opener);

        QTest::keyClick(opener, Qt::Key_Space);
        dialog = w.navigator->topOverlay();
        QVERIFY(dialog);
        for (const char* field : {"currentPasswordField", "newPasswordField", "repeatPasswordField"}) {
            // The keys go to whatever has the focus, and the next line then confirms that it was
            // the expected field. The comparison with a QByteArray compares the text; two plain
            // char pointers would compare addresses.
            QTest::keyClicks(QApplication::focusWidget(), field == QByteArray("currentPasswordField") ? "zamani-1" : "mpya1");
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(field));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The loop's third Tab has already left the last field for cancelButton, so one more press
        // reaches saveButton.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("saveButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(w.servers.primary.waitForRequestsTo(QStringLiteral("change_password.php"), 1));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Success);
    }

    void everyAddressAnswers500()
    {
        DashboardWindow w;
        // The two servers refuse with different texts, so the message on screen tells whose answer
        // was taken.
        w.servers.primary.route(QStringLiteral("change_password.php"), FakeReply::json(Json{{"success", false}, {"message", "Kosa la seva kuu"}}, 500));
        int secondaryAnswers = 0;
        // The running number goes into the text, so the message also tells which of this server's
        // answers was shown. A second request here would show "2" or raise the count checked
        // below.
        w.servers.secondary.route(QStringLiteral("change_password.php"), [&secondaryAnswers](const RecordedRequest&) {
            ++secondaryAnswers;
            return FakeReply::json(Json{{"success", false}, {"message", QStringLiteral("Kosa la seva ya pili %1").arg(secondaryAnswers).toStdString()}}, 500);
        });
        w.open();
        save(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        QVERIFY(w.waitForMessages(1));
        // Each server's JSON refusal is its word: neither is asked again. The last object answer
        // decides: the secondary's, from the fail-over of the first address.
        QCOMPARE(w.messages.last().text, QStringLiteral("Kosa la seva ya pili 1"));
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Error);

        // Lets any further attempt arrive before the requests are counted, since the message alone
        // does not prove that the trying has stopped.
        QTest::qWait(100);
        QStringList primaryPaths;
        for (const RecordedRequest& r : w.servers.primary.requestsTo(QStringLiteral("change_password.php")))
            primaryPaths << r.path;
        // Compares the paths and not just their number: one request to the root address, and none
        // to the primary's other address.
        QCOMPARE(primaryPaths, (QStringList{"/change_password.php"}));
        QCOMPARE(w.servers.secondary.countTo(QStringLiteral("change_password.php")), 1);
        for (const RecordedRequest& r : w.servers.secondary.requestsTo(QStringLiteral("change_password.php")))
            QCOMPARE(r.path, QStringLiteral("/kdt/new/api/change_password.php"));
        // A refused change must leave the kept password as it was, or the user could no longer
        // sign in offline with the password that is still valid.
        QVERIFY(offlineSignIn(QStringLiteral("zamani-1")));
    }

    void htmlThenJsonEndsAtTheSecondAddress()
    {
        DashboardWindow w;
        // The answer depends on the path: the root gives a page that is not JSON, any other path
        // gives the success. The expected message can therefore come from no address but a later
        // one on the primary.
        w.servers.primary.route(QStringLiteral("change_password.php"), [](const RecordedRequest& r) {
            if (r.path == QLatin1String("/change_password.php"))
                return FakeReply::text("<html>Not here</html>", 404);
            return FakeReply::json(Json{{"success", true}, {"message", "Password imebadilishwa kikamilifu"}});
        });
        w.open();
        save(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.last().text, QStringLiteral("Password imebadilishwa kikamilifu"));
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Success);
        // Two requests: the root, then the next address on the same server. The JSON success there
        // ends the search.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), 2);
        // The root's 404 gives its fail-over on the secondary its turn.
        QCOMPARE(w.servers.secondary.countTo(QStringLiteral("change_password.php")), 1);
        // A success found at a later address must update the kept password just as one from the
        // first address does.
        QVERIFY(offlineSignIn(QStringLiteral("mpya1")));
    }

    // All four rows are failures, and replies() ends by expecting the old password to sign in
    // offline and the new one not to. A row with a success would need those two checks to depend
    // on the success column.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        // Just the JSON value true counts as success. The text "true" is a failure even with
        // status 200, yet the server's own message is still shown, as an error.
        QTest::newRow("success as text is a failure") << QByteArray(R"({"success":"true","message":"Imefanyika"})") << 200 << "Imefanyika" << false;
        QTest::newRow("refused with a message") << QByteArray(R"({"success":false,"message":"Password ya sasa si sahihi"})") << 200
                                                << "Password ya sasa si sahihi" << false;
        // With no message from the server the dashboard uses its own text. At status 200 it
        // carries no number, while the 503 in the next row is added in brackets.
        QTest::newRow("refused without a message") << QByteArray(R"({"success":false})") << 200 << "Imeshindikana kubadilisha password." << false;
        // A list is valid JSON but not an object, so there is no success or message to read from
        // it. What remains to show is the status.
        QTest::newRow("every answer a list") << QByteArray("[]") << 503 << "Imeshindikana kubadilisha password (503)." << false;
    }
    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, success);
        DashboardWindow w;
        // Both servers give the same reply, so the expected text does not depend on which address
        // decides.
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("change_password.php"), FakeReply::json(Json::parse(body.toStdString()), status));
        w.open();
        save(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.last().text, message);
        QCOMPARE(w.messages.last().kind, success ? SnackBar::Kind::Success : SnackBar::Kind::Error);
        QVERIFY(offlineSignIn(QStringLiteral("zamani-1")));
        QVERIFY(!offlineSignIn(QStringLiteral("mpya1")));
    }

    // While a change waits for its slow reply, the password button opens no second dialog and
    // sends nothing more; after the reply it works again.
    void aSecondChangeWhileOneRunsIsIgnored()
    {
        DashboardWindow w;
        // The reply is held back by after(500) to leave time for the second attempt below, which
        // has to happen before the answer arrives.
        w.servers.primary.route(QStringLiteral("change_password.php"),
                                FakeReply::json({{"success", false}, {"message", "Password ya sasa si sahihi"}}).after(500));
        w.open();
        QWidget* dialog = fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1"));
        QVERIFY(dialog);
        save(dialog);
        // Makes sure the first change is under way at the server. Clicking before that would not
        // test the state in which a change is waiting for its reply.
        QVERIFY(w.servers.primary.waitForRequestsTo(QStringLiteral("change_password.php"), 1));
        QVERIFY(!fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya2"), QStringLiteral("mpya2")));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.last().text, QStringLiteral("Password ya sasa si sahihi"));
        // Still one after the reply has come, so the second attempt was dropped and not queued to
        // run later.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), 1);
        // Here fillDialog() must return a dialog again, which shows that the block is lifted after
        // a refusal and not just after a success.
        QVERIFY(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya2"), QStringLiteral("mpya2")));
    }

    // The dashboard closes while the change waits for its slow reply (the user signs out, or
    // the inactivity sign-out replaces every page): once the server accepted the change, the
    // new password signs in offline and the old one no longer does.
    void theKeptPasswordFollowsAChangeAcceptedAfterTheDashboardClosed_data()
    {
        QTest::addColumn<bool>("bySignOut");
        QTest::newRow("signed out") << true;
        QTest::newRow("signed out by inactivity") << false;
    }
    void theKeptPasswordFollowsAChangeAcceptedAfterTheDashboardClosed()
    {
        QFETCH(bool, bySignOut);
        DashboardWindow w;
        // The delay keeps the change open while the page is being closed, so the answer comes when
        // the dashboard may no longer exist.
        w.servers.primary.route(QStringLiteral("change_password.php"), FakeReply::json(Json{{"success", true}, {"message", "Sawa"}}).after(300));
        w.open();
        save(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        // The server must have the request before the page closes, since the test is about a
        // change already sent and not about one stopped on its way.
        QVERIFY(w.servers.primary.waitForRequestsTo(QStringLiteral("change_password.php"), 1));
        // Taken while the page still exists. A QPointer turns null when its object is destroyed,
        // so it can be polled below where a plain pointer would dangle.
        QPointer<DashboardPage> dashboard = w.dashboard();
        if (bySignOut)
            QTest::mouseClick(w.find<QToolButton>("signOutButton"), Qt::LeftButton);
        else
            w.navigator->replaceAll(new LoginPage());
        QVERIFY(waitUntil([&] { return dashboard.isNull(); }));
        // No message can be waited for here, as the page that would show it is gone. The offline
        // login itself is polled until the accepted change has reached it.
        QVERIFY(waitUntil([&] { return offlineSignIn(QStringLiteral("mpya1")); }, 5000));
        QVERIFY(!offlineSignIn(QStringLiteral("zamani-1")));
        // Closing the page must not lead to the change being sent a second time.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), 1);
        // Nothing is shown over the sign-in screen.
        for (const auto& m : w.messages)
            QVERIFY(m.text != QLatin1String("Sawa"));
    }

    void everyAddressUnreachable()
    {
        DashboardWindow w;
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("change_password.php"), FakeReply::drop());
        w.open();
        save(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        // The beginning of the text is enough here; the whole message is compared in the "200" row
        // of replyThatIsNotJsonShowsThePlatformText_data().
        QVERIFY(w.waitForMessages(1));
        // Both servers read the change and gave no answer: it may be in force.
        QVERIFY2(w.messages.last().text.startsWith(QLatin1String("Hatukupata jibu kamili la server: huenda password mpya")),
                 qPrintable(w.messages.last().text));
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Error);
        QTest::qWait(100);
        // One request each: the dropped connection leads to the fail-over on the other server, and
        // then the search ends without asking the primary's next address.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), 1);
        QCOMPARE(w.servers.secondary.countTo(QStringLiteral("change_password.php")), 1);
        // Without a confirmed success the kept password is not replaced, even though the server
        // may have accepted the new one.
        QVERIFY(offlineSignIn(QStringLiteral("zamani-1")));
    }

    // An answer that is not JSON: with a 2xx the script ran, so the password may have changed
    // (nothing more is sent, the kept offline password stays); with another status, nowhere.
    void replyThatIsNotJsonShowsThePlatformText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("primaryPosts");
        QTest::addColumn<int>("secondaryPosts");
        // The counts are 1 and 0: an unreadable reply with status 200 ends the search at the first
        // address, since asking again could repeat a change that was already made.
        QTest::newRow("200") << 200
                             << "Hatukupata jibu kamili la server: huenda password mpya tayari imeanza kutumika. Jaribu kuingia kwa "
                                "password mpya kabla ya kubadilisha tena; bila mtandao, password ya zamani bado inatumika kwenye kifaa hiki."
                             << 1 << 0;
        // Here the search goes on: the primary gets 2 requests and the secondary 1. A JSON refusal
        // with the same status 500 stops after one request to each, as everyAddressAnswers500()
        // shows.
        QTest::newRow("500") << 500 << "Kosa la mtandao: Jibu la server halikuweza kusomwa." << 2 << 1;
    }
    void replyThatIsNotJsonShowsThePlatformText()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, primaryPosts);
        QFETCH(int, secondaryPosts);
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("zamani-1"), demoUser()));
        DashboardWindow w;
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("change_password.php"), FakeReply::text("<html>Hitilafu</html>", status));
        w.open();
        save(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        QVERIFY(w.waitForMessages(1));
        // The decoder's own text goes to the log; the user reads what may have happened.
        QCOMPARE(w.messages.last().text, message);
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Error);
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), primaryPosts);
        QCOMPARE(w.servers.secondary.countTo(QStringLiteral("change_password.php")), secondaryPosts);
        QVERIFY(offlineSignIn(QStringLiteral("zamani-1")));
        QVERIFY(!offlineSignIn(QStringLiteral("mpya1")));
    }

    void userIdAndEmail_data()
    {
        QTest::addColumn<QByteArray>("user");
        // The expected start ends after the e-mail's comma, because the passwords that follow are
        // covered by dialogChecks(). It is raw text, so it also fixes the order of the fields and
        // the type of user_id.
        QTest::addColumn<QByteArray>("sentStart"); // empty: nothing is sent
        // An id given as text is sent as the number 15, and the blanks around the e-mail are
        // dropped.
        QTest::newRow("id as text, e-mail with blanks") << QByteArray(R"({"id":"15","email":" asha@kelmo.example "})")
                                                       << QByteArray(R"({"user_id":15,"email":"asha@kelmo.example",)");
        // Either of the two is enough to send: a missing id goes out as 0, and a missing e-mail,
        // in the next row, as an empty text.
        QTest::newRow("no id, an e-mail") << QByteArray(R"({"email":"asha@kelmo.example"})") << QByteArray(R"({"user_id":0,"email":"asha@kelmo.example",)");
        QTest::newRow("an id, no e-mail") << QByteArray(R"({"id":3})") << QByteArray(R"({"user_id":3,"email":"",)");
        // "x" cannot be read as a number, so it counts as no id. With no e-mail either, the change
        // is refused before sending.
        QTest::newRow("neither") << QByteArray(R"({"id":"x","name":"Asha"})") << QByteArray();
    }
    void userIdAndEmail()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, sentStart);
        DashboardWindow w;
        w.servers.primary.route(QStringLiteral("change_password.php"), FakeReply::json(Json{{"success", true}}));
        w.open(Json::parse(user.toStdString()));
        // The dialog must open for the incomplete user as well; the missing data is reported after
        // the save.
        save(fillDialog(w, QStringLiteral("zamani-1"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        QVERIFY(w.waitForMessages(1));
        if (sentStart.isEmpty()) {
            QCOMPARE(w.messages.last().text, QStringLiteral("Taarifa za mtumiaji hazijakamilika kwa mabadiliko."));
            QCOMPARE(w.messages.last().kind, SnackBar::Kind::Error);
            QTest::qWait(50);
            QCOMPARE(w.servers.primary.countTo(QStringLiteral("change_password.php")), 0);
            // The secondary is checked too, so the refusal cannot have been treated as a failed
            // address and passed on to the other server.
            QCOMPARE(w.servers.secondary.countTo(QStringLiteral("change_password.php")), 0);
            return;
        }
        const auto sent = w.servers.primary.requestsTo(QStringLiteral("change_password.php"));
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent.first().body.startsWith(sentStart), sent.first().body.constData());
    }

    // The kept login belongs to asha, but juma is the one signed in to the dashboard. His accepted
    // change must not put his new password on her login.
    void successForAnotherEmailKeepsTheKeptPassword()
    {
        DashboardWindow w;
        w.servers.primary.route(QStringLiteral("change_password.php"), FakeReply::json(Json{{"success", true}, {"message", "Sawa"}}));
        w.open(Json{{"id", 9}, {"email", "juma@kelmo.example"}});
        save(fillDialog(w, QStringLiteral("juma-old"), QStringLiteral("mpya1"), QStringLiteral("mpya1")));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.last().text, QStringLiteral("Sawa"));
        QVERIFY(offlineSignIn(QStringLiteral("zamani-1")));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the generated .moc file has to be included
// after it. Without that its meta-object code is missing and the program does not link.
KELMO_TEST(TestPasswordChange)
#include "tst_password_change.moc"
