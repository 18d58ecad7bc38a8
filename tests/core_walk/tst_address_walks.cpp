// Every screen that sends a body to a list of candidate addresses, against servers that take
// a request and give no whole answer: one press reaches each server at most once, the screen
// says that the server may have done it, and a refusal stays the server's own word.
#include "core_dashboard/dashboard_fixture.h"
#include "admin_users/user_screen.h"
#include "core/address_walk.h"
#include "feedback/feedback_fixture.h"
#include "members_report/report_fixture.h"
#include "support/feedback_samples.h"
#include "support/test_registry.h"

#include <QTcpServer>
#include <functional>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Each value fixes how both servers treat the walk's script. serve() turns it into routes,
// expectedMessage() into the text the screen must show, and checkArrivals() into request counts,
// so a new value needs a place in all three, and in the lists of rows inside passwordChange() and
// duplicateMerge().
enum class Row { Drops, AnswersLate, RefusesWhileSecondaryFails, NotFoundThenAccepted, WarnsBeforeTheJson, EmptyAt200 };

// What a PHP script with display_errors on prints before its JSON.
QByteArray warningBefore(const Json& body)
{
    // The markup stands ahead of valid JSON, so the body as a whole does not parse, even though
    // the acceptance inside it is complete.
    return QByteArray("<br />\n<b>Warning</b>:  Undefined array key \"x\" in <b>/var/www/html/script.php</b> on line <b>4</b><br />\n")
        + json::dumpUtf8(body);
}

// The refusal every server script gives in the refusal row.
const char* const kRefusal = "Imekataliwa na seva";

// What the primary and the secondary answer for the walk's script in each row. `accept` is the
// body of an acceptance.
void serve(FakeServer& primary, FakeServer& secondary, const QString& script, Row row, const Json& accept)
{
    // An HTML page at 404 is the answer that lets a walk go on to its next address, as the row
    // NotFoundThenAccepted shows.
    const FakeReply notHere = FakeReply::text("<html>Not Found</html>", 404);
    switch (row) {
    case Row::Drops:
        // The dropped request still counts as an arrival: checkArrivals() expects exactly one at
        // the primary in this row.
        primary.route(script, FakeReply::drop());
        secondary.route(script, notHere);
        break;
    // The late reply is an acceptance. A screen that waited the full 3000 ms for it would show the
    // accepted text, and the row would fail.
    case Row::AnswersLate:
        // Well after the walk's time-out, which the test sets to 300 ms.
        primary.route(script, FakeReply::json(accept).after(3000));
        secondary.route(script, notHere);
        break;
    case Row::RefusesWhileSecondaryFails:
        // The refusal is readable JSON although its status is 500. The secondary may still be
        // asked and drops the connection, and that failure must not replace the refusal on the
        // screen.
        primary.route(script, FakeReply::json(Json{{"success", false}, {"message", kRefusal}}, 500));
        secondary.route(script, FakeReply::drop());
        break;
    case Row::NotFoundThenAccepted:
        // One route serves the script in every folder of the primary, so the path decides: an
        // address under php_api/ accepts and the others answer 404. The lambda captures copies
        // because it runs long after serve() has returned.
        primary.route(script, [notHere, accept](const RecordedRequest& r) {
            return r.path.contains(QLatin1String("php_api/")) ? FakeReply::json(accept) : notHere;
        });
        secondary.route(script, notHere);
        break;
    // The script ran and answered 2xx; the other addresses would accept, and must not be asked.
    case Row::WarnsBeforeTheJson:
        // The php_api/ address would accept. A walk that went on past the unreadable 200 would
        // therefore end in the accepted message and leave a second arrival, and both are checked.
        primary.route(script, [accept](const RecordedRequest& r) {
            return r.path.contains(QLatin1String("php_api/")) ? FakeReply::json(accept)
                                                               : FakeReply::text(warningBefore(accept), 200, "application/json");
        });
        secondary.route(script, FakeReply::json(accept));
        break;
    case Row::EmptyAt200:
        // Same trap as the row above with nothing in the body: the status alone has to end the
        // walk.
        primary.route(script, [accept](const RecordedRequest& r) {
            return r.path.contains(QLatin1String("php_api/")) ? FakeReply::json(accept) : FakeReply::text("", 200, "application/json");
        });
        secondary.route(script, FakeReply::json(accept));
        break;
    }
}

// The tests fill this with braces by position, so the order of the three members matters: unknown,
// refused, accepted.
struct Expected {
    QString mayHaveHappened; // the screen's message on an unknown outcome
    QString refused;         // its message for the refusal
    QString accepted;        // its message for the acceptance
};

// Four rows share one text. A lost reply, a late one and an unreadable 200 all leave the screen
// unable to say whether the change was made.
QString expectedMessage(Row row, const Expected& e)
{
    switch (row) {
    case Row::Drops:
    case Row::AnswersLate:
    case Row::WarnsBeforeTheJson:
    case Row::EmptyAt200:
        return e.mayHaveHappened;
    case Row::RefusesWhileSecondaryFails:
        return e.refused;
    case Row::NotFoundThenAccepted:
        return e.accepted;
    }
    // Reached only by a value outside the enum, since the switch covers every row.
    return {};
}

// Tries the password against the offline login that passwordChange() caches for this same address;
// a value in the result means that the password was taken.
bool offlineSignIn(const QString& password)
{
    return runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("asha@kelmo.example"), password)).has_value();
}

} // namespace

// QTest::addColumn and QFETCH store values as QVariant, so both types must be known to the
// meta-type system. The macro has to stand at global scope, after the unnamed namespace has
// closed.
Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(FakeReply)

class TestAddressWalks : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Qt Test calls init() before every data row, so a login cached by one row is not carried
        // into the next.
        resetApplicationState();
        // Short enough that the rows with a 3000 ms reply run into it, and that those rows end
        // quickly.
        AddressWalk::setTimeoutForTesting(std::chrono::milliseconds(300));
    }
    void cleanup()
    {
        // The time-out is set through a static call and would outlast this object. cleanup() also
        // runs after a failed row, so the override is withdrawn then too.
        AddressWalk::setTimeoutForTesting(std::nullopt);
        resetApplicationState();
    }

    // Crosses seven walks with six server behaviours, which gives 42 rows.
    void everyWalkWithABody_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<Row>("row");
        // These names are also the keys that everyWalkWithABody() and userManagement() compare. A
        // name that matches no branch falls through to the user deletion, so a new walk needs its
        // own branch there.
        for (const char* walk : {"password", "add user", "role", "delete user", "merge one group", "merge all", "delete feedback"}) {
            QTest::addRow("%s: primary reads and drops", walk) << QString::fromLatin1(walk) << Row::Drops;
            QTest::addRow("%s: primary answers after the time-out", walk) << QString::fromLatin1(walk) << Row::AnswersLate;
            QTest::addRow("%s: primary refuses, secondary fails", walk) << QString::fromLatin1(walk) << Row::RefusesWhileSecondaryFails;
            QTest::addRow("%s: 404, then the next address accepts", walk) << QString::fromLatin1(walk) << Row::NotFoundThenAccepted;
            QTest::addRow("%s: 200 with a warning before the JSON", walk) << QString::fromLatin1(walk) << Row::WarnsBeforeTheJson;
            QTest::addRow("%s: 200 with an empty body", walk) << QString::fromLatin1(walk) << Row::EmptyAt200;
        }
    }
    void everyWalkWithABody()
    {
        QFETCH(QString, walk);
        QFETCH(Row, row);
        // A failed check inside a helper returns from that helper alone. Each call is the last
        // thing done here, so no further step runs on a broken state.
        if (walk == QLatin1String("password"))
            passwordChange(row);
        else if (walk == QLatin1String("merge one group") || walk == QLatin1String("merge all"))
            duplicateMerge(walk == QLatin1String("merge all"), row);
        else if (walk == QLatin1String("delete feedback"))
            feedbackDeletion(row);
        else
            userManagement(walk, row);
    }

    // One body to one address, as a single-address screen sends it: what the outcome says and
    // what the ladder hands the screen (its reply, or the error it shows), for each way a
    // server can answer. Each row reaches the server once.
    void oneSend_data()
    {
        QTest::addColumn<FakeReply>("reply");
        // The result travels as an int because AddressWalk::Result is not declared as a meta type
        // here.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("thrown"); // what replyOrThrow throws, "" for the reply
        QTest::addColumn<QString>("text");   // the refusal's text, or the accepted reply's message
        const auto result = [](AddressWalk::Result r) { return int(r); };
        QTest::newRow("accepted") << FakeReply::json(Json{{"success", true}, {"message", "Imehifadhiwa"}})
                                  << result(AddressWalk::Result::Accepted) << "" << "Imehifadhiwa";
        // A 200 does not make an acceptance: the success flag in the body decides.
        QTest::newRow("refused at 200") << FakeReply::json(Json{{"success", false}, {"message", "Tarehe imeshatumika"}})
                                        << result(AddressWalk::Result::Refused) << "refused" << "Tarehe imeshatumika";
        // With no message field the refusal text comes from error, and a readable refusal counts
        // as one at status 500 too.
        QTest::newRow("refused at 500 with an error") << FakeReply::json(Json{{"success", false}, {"error", "Hitilafu"}}, 500)
                                                      << result(AddressWalk::Result::Refused) << "refused" << "Hitilafu";
        // The 2xx says that the script ran and the body cannot be read, so the result is
        // DoneUnreadable and not Unknown, which is kept for sends without any reply.
        QTest::newRow("warning before the JSON")
            << FakeReply::text(warningBefore(Json{{"success", true}}), 200, "application/json")
            << result(AddressWalk::Result::DoneUnreadable) << "done unreadable" << "";
        QTest::newRow("empty at 200") << FakeReply::text("", 200, "application/json") << result(AddressWalk::Result::DoneUnreadable)
                                      << "done unreadable" << "";
        // Readable JSON that lacks the success field is taken as a refusal, with its message as
        // the text.
        QTest::newRow("JSON without success at 200") << FakeReply::json(Json{{"message", "sawa"}})
                                                     << result(AddressWalk::Result::Refused) << "refused" << "sawa";
        QTest::newRow("drops after reading") << FakeReply::drop() << result(AddressWalk::Result::Unknown) << "unknown" << "";
        QTest::newRow("answers after the time-out") << FakeReply::json(Json{{"success", true}}).after(3000)
                                                    << result(AddressWalk::Result::Unknown) << "unknown" << "";
        // An HTML page at an error status gives the result NotSent, yet the screen gets the
        // unreadable-reply error, because a server did answer.
        QTest::newRow("404 page") << FakeReply::text("<html>Not Found</html>", 404) << result(AddressWalk::Result::NotSent)
                                  << "unreadable" << "";
        QTest::newRow("500 page") << FakeReply::text("<b>Fatal error</b>", 500) << result(AddressWalk::Result::NotSent) << "unreadable"
                                  << "";
    }
    void oneSend()
    {
        QFETCH(FakeReply, reply);
        QFETCH(int, result);
        QFETCH(QString, thrown);
        QFETCH(QString, text);
        // A new pair of servers for each row, so the arrival counts at the end start from zero.
        testing_support::TwoServers servers;
        servers.primary.route("hifadhi.php", reply);
        // The request allows itself 5 seconds, which would let the reply after 3000 ms through as
        // an acceptance. That row expects Unknown, so the 300 ms set in init() has to win over the
        // request's own limit.
        const HttpRequest request = HttpRequest::postJson(QUrl(servers.primary.url("hifadhi.php")), QByteArray(R"({"n":1})"),
                                                          std::chrono::seconds(5));
        const AddressWalk::Outcome outcome = runTask(AddressWalk::sendOne(request, QStringLiteral("One send")));
        QCOMPARE(int(outcome.result), result);
        // The flag and the result say the same thing in two forms and must agree in every row.
        QCOMPARE(outcome.accepted, result == int(AddressWalk::Result::Accepted));
        // Both "unknown" and "done unreadable" raise this flag: in either case the server may have
        // made the change.
        QCOMPARE(outcome.outcomeUnknown, thrown == QLatin1String("unknown") || thrown == QLatin1String("done unreadable"));
        // mayHold names the servers that may have acted on the body, so the primary appears there
        // exactly when the outcome is unknown.
        QCOMPARE(outcome.mayHold.contains(QStringLiteral("primary")), outcome.outcomeUnknown);
        QCOMPARE(outcome.refusalText, thrown == QLatin1String("refused") ? text : QString());
        // Stays empty when nothing is thrown, which is how the data table marks the accepted row.
        QString caught;
        try {
            const Json answer = AddressWalk::replyOrThrow(outcome);
            QCOMPARE(json::text(json::field(answer, "message")), text);
        } catch (const OutcomeUnknownError& e) {
            // One exception type covers both unknown cases; doneUnreadable() tells a 2xx that
            // could not be read from a reply that never came.
            caught = e.doneUnreadable() ? QStringLiteral("done unreadable") : QStringLiteral("unknown");
            QVERIFY(!e.message().isEmpty()); // the detail for the log
        } catch (const RefusedError& e) {
            caught = QStringLiteral("refused");
            QCOMPARE(e.displayText(), text);
        } catch (const UnreadableReplyError& e) {
            // The user sees the fixed text and not the server's HTML.
            caught = QStringLiteral("unreadable");
            QCOMPARE(e.displayText(), unreadableReplyText());
        }
        QCOMPARE(caught, thrown);
        QVERIFY(!AddressWalk::logLine(QStringLiteral("One send"), outcome).isEmpty());
        // One arrival even after a drop or a time-out shows that nothing was sent again, and the
        // untouched secondary shows that sendOne() does not walk.
        QCOMPARE(servers.primary.countTo("hifadhi.php"), 1);
        QCOMPARE(servers.secondary.requests().size(), 0);
    }

    // Nothing listens at the address: the body never left, and the screen gets the network's
    // error, which says so.
    void oneSendThatNeverLeft()
    {
        QTcpServer closed;
        // Listening without a port number makes the system pick a free one. Closing the server
        // then leaves a port where a connection is refused at once.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const HttpRequest request = HttpRequest::postJson(QUrl(QStringLiteral("http://127.0.0.1:%1/hifadhi.php").arg(port)),
                                                          QByteArray(R"({"n":1})"), std::chrono::seconds(5));
        const AddressWalk::Outcome outcome = runTask(AddressWalk::sendOne(request, QStringLiteral("One send")));
        QCOMPARE(int(outcome.result), int(AddressWalk::Result::NotSent));
        // No connection was made, so no server can hold the body.
        QVERIFY(outcome.mayHold.isEmpty());
        bool notSent = false;
        try {
            // The returned reply is of no interest. If nothing is thrown, notSent stays false and
            // the check after the block fails.
            AddressWalk::replyOrThrow(outcome);
        } catch (const NetworkError& e) {
            notSent = e.delivery() == Delivery::NotSent;
        }
        QVERIFY(notSent);
    }

private:
    // What one press sent to the walk's script. The message is shown once the walk has ended,
    // so nothing more is on its way when this is called.
    static void checkArrivals(FakeServer& primary, FakeServer& secondary, const QString& script, Row row)
    {
        // Both arrivals belong to the primary: the first address answers 404 and the one under
        // php_api/ accepts.
        if (row == Row::NotFoundThenAccepted) {
            QCOMPARE(primary.countTo(script), 2);
            return;
        }
        // The count goes by script name across all folders, so it also catches a second send to
        // another address of the same server.
        QCOMPARE(primary.countTo(script), 1);
        // The secondary may be tried once or not at all, since not every walk includes it. These
        // macros return from this helper only, and the caller carries on with its own checks.
        QVERIFY(secondary.countTo(script) <= 1);
        // A 2xx ends the walk: the script ran there.
        if (row == Row::WarnsBeforeTheJson || row == Row::EmptyAt200)
            QCOMPARE(secondary.countTo(script), 0);
    }

    void passwordChange(Row row)
    {
        // The old password must work offline before the change, or the check at the end that it
        // survives would prove nothing.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("zamani-1"), demoUser()));
        DashboardWindow w;
        const QString script = QStringLiteral("change_password.php");
        // Routed before the window opens, so the script already answers as the row demands when
        // the button is pressed.
        serve(w.servers.primary, w.servers.secondary, script, row, Json{{"success", true}});
        w.open();
        auto* button = w.find<QToolButton>("changePasswordButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* dialog = w.navigator->topOverlay();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("currentPasswordField")), QStringLiteral("zamani-1"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("newPasswordField")), QStringLiteral("mpya1"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("repeatPasswordField")), QStringLiteral("mpya1"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        // The button shows the change running and takes no second press.
        QVERIFY(w.servers.primary.waitForRequestsTo(script, 1));
        QVERIFY(w.messages.isEmpty());
        QCOMPARE(button->property("busy").toBool(), true);
        QTest::mouseClick(button, Qt::LeftButton);
        // No overlay means two things: saving closed the first dialog, and the press on the busy
        // button did not open another.
        QVERIFY(w.navigator->topOverlay() == nullptr);

        QVERIFY(w.waitForMessages(1));
        const Expected e{QStringLiteral("Hatukupata jibu kamili la server: huenda password mpya tayari imeanza kutumika. "
                                        "Jaribu kuingia kwa password mpya kabla ya kubadilisha tena; bila mtandao, "
                                        "password ya zamani bado inatumika kwenye kifaa hiki."),
                         QString::fromLatin1(kRefusal), QStringLiteral("Password imebadilishwa.")};
        QCOMPARE(w.messages.last().text, expectedMessage(row, e));
        // The busy state must end with every outcome, unknown ones included, or the button would
        // stay unusable.
        QCOMPARE(button->property("busy").toBool(), false);
        checkArrivals(w.servers.primary, w.servers.secondary, script, row);
        QCOMPARE(w.messages.size(), 1);
        // The kept offline password follows only a change the server accepted.
        const bool accepted = row == Row::NotFoundThenAccepted;
        // Exactly one of the two passwords may work offline. After a drop, for example, mpya1 must
        // fail and zamani-1 must still sign in, because the server's state is not known.
        QCOMPARE(offlineSignIn(QStringLiteral("mpya1")), accepted);
        QCOMPARE(offlineSignIn(QStringLiteral("zamani-1")), !accepted);
    }

    void userManagement(const QString& walk, Row row)
    {
        UserScreen u;
        u.serveAccounts();
        QString script;
        Expected e;
        // The three unknown-outcome messages share this frame and differ in the phrase placed
        // after "huenda".
        const auto mayHave = [](const QString& what) {
            return QStringLiteral("Hatukupata jibu kamili la server: huenda ") + what
                + QStringLiteral(". Angalia orodha ya watumiaji kabla ya kujaribu tena.");
        };
        if (walk == QLatin1String("add user")) {
            script = QStringLiteral("add_user.php");
            e = {mayHave(QStringLiteral("mtumiaji tayari amesajiliwa")), QString::fromLatin1(kRefusal), QStringLiteral("Amefanikiwa kusajiliwa!")};
        } else if (walk == QLatin1String("role")) {
            script = QStringLiteral("update_role.php");
            // The role change puts "Kosa: " in front of the server's refusal; adding and deleting
            // show the refusal alone.
            e = {mayHave(QStringLiteral("mamlaka tayari yamebadilishwa")), QStringLiteral("Kosa: ") + QString::fromLatin1(kRefusal),
                 QStringLiteral("Mamlaka yamesasishwa kuwa ADMIN")};
        } else {
            script = QStringLiteral("delete_user.php");
            e = {mayHave(QStringLiteral("mtumiaji tayari amefutwa")), QString::fromLatin1(kRefusal), QStringLiteral("Mtumiaji amefutwa")};
        }
        serve(u.servers.primary, u.servers.secondary, script, row, Json{{"success", true}});
        QVERIFY(u.openAndWait());
        if (script == QLatin1String("add_user.php")) {
            u.fillRegistration(QStringLiteral("Rehema"), QStringLiteral("rehema@kelmo.example"), QStringLiteral("siri-1"));
            u.registerButton()->click();
        } else if (script == QLatin1String("update_role.php")) {
            u.chooseRole(0, "makeAdminAction");
        } else {
            // Deletion uses the second card, while the role change uses the first. The served
            // accounts must number at least two, because value() gives a null pointer past the
            // end.
            u.cards(QStringLiteral("userListCard")).value(1)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
            // The first press only asks. The request leaves after the yes button in this dialog.
            QVERIFY(u.waitForOverlay("deleteUserDialog"));
            u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog"))->click();
        }
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(u.lastMessage(), expectedMessage(row, e));
        checkArrivals(u.servers.primary, u.servers.secondary, script, row);
    }
    // The duplicate merge posts to two addresses of the primary only. "Merge all" runs two
    // groups one after the other: after a group whose outcome is unknown it sends nothing more.
    void duplicateMerge(bool all, Row row)
    {
        using report_testing::isDuplicates;
        report_testing::Fixture f;
        const QString script = QStringLiteral("merge_members.php");
        serve(f.servers.primary, f.servers.secondary, script, row, Json{{"success", true}});
        // Each group has one record to keep and one duplicate, which is where the totals in the
        // messages come from: two groups merged make "records 2".
        const auto group = [](const char* key, qint64 keep, qint64 duplicate) {
            return Json{{"duplicate_key", key}, {"key_type", "phone"}, {"total", 2}, {"keep_id", keep},
                        {"duplicate_ids", Json::array({duplicate})}, {"sample_name", "ASHA KIMARO"}, {"sample_phone", "0712000000"}};
        };
        const Json groups{{"data", all ? Json::array({group("a", 1, 2), group("b", 3, 4)}) : Json::array({group("a", 1, 2)})},
                          {"has_more", false}};
        // Every request for duplicates gets the same groups, also after a merge, so the test
        // judges by messages and arrivals and not by a shrinking list.
        f.duplicateReply = [groups](const RecordedRequest&) { return FakeReply::json(groups); };
        f.open(Json{{"id", 7}, {"role", "user"}, {"permissions", "members_report, edit_members"}});
        f.click(QStringLiteral("duplicateToggle"));
        QVERIFY(f.waitFor(isDuplicates, 1));
        if (all) {
            // The button becomes enabled some time after the request has arrived, so the press has
            // to wait for that.
            QVERIFY(waitUntil([&] { return f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled(); }));
            f.click(QStringLiteral("mergeAllDuplicates"));
        } else {
            QPushButton* merge = nullptr;
            // Looks the button up again on every poll, since it may not exist yet when the wait
            // begins; the last one found is the one pressed.
            QVERIFY(waitUntil([&] {
                merge = f.find<QPushButton>(QStringLiteral("mergeGroupButton"));
                return merge && merge->isEnabled();
            }));
            QTest::mouseClick(merge, Qt::LeftButton);
        }
        QVERIFY(f.waitForDialog());
        f.answer(true);
        QVERIFY(waitUntil([&] { return !f.messages.isEmpty(); }, 10000));
        Expected e;
        // The run over all groups reports a refusal in its own words and not the server's. An
        // unknown outcome strikes the first group, hence keep_id=1 and 0 groups merged before it.
        if (all)
            e = {QStringLiteral("Merge imesimama: hatukupata jibu kamili la server kwa kundi la keep_id=1, huenda tayari limeunganishwa. "
                                "Makundi 0 yameunganishwa kabla yake. Angalia orodha ya duplicates iliyosasishwa kabla ya kujaribu tena."),
                 QStringLiteral("Imeshindwa ku-merge duplicates zote."), QStringLiteral("Merge imekamilika: makundi 2, records 2.")};
        else
            e = {QStringLiteral("Hatukupata jibu kamili la server: huenda kundi hili tayari limeunganishwa (keep_id=1). "
                                "Bonyeza \"Refresh duplicates\" kuona kama bado lipo kabla ya kujaribu tena."),
                 QString::fromLatin1(kRefusal), QStringLiteral("Merge imefanikiwa. Duplicates 1 zimeunganishwa kuwa record moja.")};
        // Comparing the whole list also proves that a run over two groups shows a single message.
        QCOMPARE(f.messages, QStringList{expectedMessage(row, e)});
        QCOMPARE(f.servers.secondary.countTo(script), 0);
        // Each group's body reaches the primary once, or twice when the first address is not
        // the script's; the run stops at a group whose outcome is unknown.
        const bool unknown = row == Row::Drops || row == Row::AnswersLate || row == Row::WarnsBeforeTheJson || row == Row::EmptyAt200;
        // A refusal does not stop the run, so both groups are still sent. For "merge all" this
        // gives 2 × 2 = 4 arrivals when the first address is a 404, 2 when the server refuses, and
        // 1 when the outcome is unknown.
        const int groupsSent = all && !unknown ? 2 : 1;
        QCOMPARE(f.servers.primary.countTo(script), groupsSent * (row == Row::NotFoundThenAccepted ? 2 : 1));
    }

    // The feedback deletion tries four bases of the primary.
    void feedbackDeletion(Row row)
    {
        feedback_testing::Fixture f;
        const QString script = QStringLiteral("delete_katiba_feedback.php");
        serve(f.servers.primary, f.servers.secondary, script, row, Json{{"success", true}});
        // Must be set before request(), which loads the list that the tile and its delete button
        // come from.
        f.rows = Json::array({feedback_samples::legacyRow(7, QStringLiteral("Asha"), QStringLiteral("MBEYA"), QStringLiteral("Nzuri"))});
        f.open(feedback_testing::user(12, QStringLiteral("admin")));
        f.request();
        f.click(f.expand(0)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton")));
        f.answer(true);
        QVERIFY(waitUntil([&] { return !f.messages.isEmpty(); }, 10000));
        // The refusal is shown behind the screen's own prefix, so the server's words are the end
        // of the text and not the whole of it.
        const Expected e{QStringLiteral("Hatukupata jibu kamili la server: huenda maoni haya tayari yamefutwa. "
                                        "Pakia upya orodha kuona kama bado yapo kabla ya kufuta tena."),
                         QStringLiteral("Kuna tatizo la kufuta maoni: Exception: ") + QString::fromLatin1(kRefusal),
                         QStringLiteral("Maoni yamefutwa.")};
        QCOMPARE(f.messages, QStringList{expectedMessage(row, e)});
        checkArrivals(f.servers.primary, f.servers.secondary, script, row);
        // Stricter than checkArrivals(), which would let one request to the secondary pass.
        QCOMPARE(f.servers.secondary.countTo(script), 0);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a source file, and
// it has to follow the class.
KELMO_TEST(TestAddressWalks)
#include "tst_address_walks.moc"
