// The user management screen driven as a user would: register an account, search the list,
// change roles from the menu and the access dialog, delete an account; the tests check what
// reached the fake servers and what the screen shows.
#include "admin/permission_catalogue.h"
#include "core/comprehensive_report_page.h"
#include "core/locale_provider.h"
#include "support/test_registry.h"
#include "user_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>

using testing_support::waitUntil;

namespace {

// Replies are routed and requests counted under these names. kUsers matters in most tests as a
// counter: opening the screen makes the first request, and each further one stands for a reload.
const QString kAdd = QStringLiteral("add_user.php");
const QString kRole = QStringLiteral("update_role.php");
const QString kDelete = QStringLiteral("delete_user.php");
const QString kUsers = QStringLiteral("get_users.php");

// The items are returned in display order, so comparing two lists checks the sorting as well as
// the contents.
QStringList comboItems(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// This is the order before the zone statistics arrive. Afterwards the same names appear sorted
// behind "ZOTE", so the second item changes from "MBEYA" to "BILA KANDA", which one test uses as
// its sign that the statistics are in.
const QStringList kBuiltInOptions{"ZOTE", "MBEYA", "KUSINI KATI", "RUKWA", "MAGHARIBI", "KATI", "ZIWA", "MASHARIKI", "KASKAZINI",
                                  "BILA KANDA"};

} // namespace

// The tests work on three tabs: 0 registers, 1 lists the accounts and 2 shows their roles. Tabs 1
// and 2 show the accounts in the same order, so while no search is active a card index means the
// same account in both. With the sample accounts, 0 is Juma (id 5), 1 Amina (id 9), 2 Neema (id
// 12) and 3 Petro (id 14). Most tests route a reply, open the screen, act, wait for a message and
// then compare the recorded requests.
class TestUserManagement : public QObject {
    Q_OBJECT

private slots:
    void init() { testing_support::resetApplicationState(); }
    // The state is also reset after each test because some of it outlives the screen, such as the
    // English locale set by textsFollowTheLanguage.
    void cleanup() { testing_support::resetApplicationState(); }

    void opensOnTheRegistrationTab()
    {
        UserScreen u;
        u.serveAccounts();
        // A plain open() is used here, without waiting for the replies, because the checks below
        // are about the form as it stands before the statistics change the scope options.
        u.open();
        QCOMPARE(u.tabs()->currentIndex(), 0);
        QCOMPARE(u.tabs()->count(), 3);
        QVERIFY(waitUntil([&] { return u.line(QStringLiteral("name"))->hasFocus(); }));
        QCOMPARE(u.tabs()->tabText(0), QStringLiteral("Sajili"));
        QCOMPARE(u.tabs()->tabText(1), QStringLiteral("Orodha"));
        QCOMPARE(u.tabs()->tabText(2), QStringLiteral("Mamlaka"));
        QCOMPARE(u.page->appBar()->title(), QStringLiteral("Usimamizi wa Watumiaji"));
        QCOMPARE(u.find<QLabel>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Jina Kamili"));
        QCOMPARE(u.find<QLabel>(QStringLiteral("emailLabel"))->text(), QStringLiteral("Email"));
        QCOMPARE(u.find<QLabel>(QStringLiteral("passwordLabel"))->text(), QStringLiteral("Nywila"));
        QCOMPARE(u.line(QStringLiteral("password"))->echoMode(), QLineEdit::Password);
        QCOMPARE(u.find<QLabel>(QStringLiteral("zone_scopeLabel"))->text(), QStringLiteral("Kanda ya Mtumiaji (Scope)"));
        QCOMPARE(u.find<QLabel>(QStringLiteral("permissionsHeading"))->text(), QStringLiteral("Vitu ambavyo huyu mtumiaji ataweza kuona"));
        // Before the statistics arrive: the built-in options, "ZOTE" chosen.
        QCOMPARE(comboItems(u.scope()), kBuiltInOptions);
        QCOMPARE(u.scope()->currentText(), QStringLiteral("ZOTE"));
        // One check box per catalogue entry, in catalogue order, none ticked.
        const QList<PermissionEntry>& catalogue = PermissionCatalogue::entries();
        QCOMPARE(catalogue.size(), 26);
        // Starting at -1 lets a first box at y = 0 pass. The positions are mapped to the page
        // because the boxes may sit in nested containers, and the strict comparison means that no
        // two boxes share a row.
        int lastY = -1;
        for (const PermissionEntry& e : catalogue) {
            QCheckBox* box = u.tick(e.key);
            QCOMPARE(box->text(), e.label);
            QVERIFY(!box->isChecked());
            const int y = box->mapTo(u.page, QPoint()).y();
            QVERIFY(y > lastY);
            lastY = y;
        }
        QCOMPARE(catalogue.first().key, QStringLiteral("registration"));
        QCOMPARE(catalogue.last().key, QStringLiteral("app_update_admin"));
        QCOMPARE(u.registerButton()->text(), QStringLiteral("Sajili"));
        QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 1));
    }

    // The last column says whether the request goes out. The check is for empty text only, so a
    // name of three blanks is sent and an address without "@" is too.
    void registrationNeedsEveryField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        QTest::newRow("all empty") << "" << "" << "" << false;
        QTest::newRow("no name") << "" << "a@b" << "pw" << false;
        QTest::newRow("no email") << "Asha" << "" << "pw" << false;
        QTest::newRow("no password") << "Asha" << "a@b" << "" << false;
        // Blanks are content; nothing else is checked.
        QTest::newRow("blank name") << "   " << "a@b" << "pw" << true;
        QTest::newRow("any email, short password") << "Asha" << "not-an-email" << "1" << true;
    }
    void registrationNeedsEveryField()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        UserScreen u;
        u.serveAccounts();
        // The success reply is routed for the refused rows as well. A request that slipped through
        // would then bring the success text and a count of one, and both are checked.
        u.servers.primary.route(kAdd, FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        u.fillRegistration(name, email, password);
        u.registerButton()->click();
        QVERIFY(u.waitForMessages(1));
        if (sent) {
            QCOMPARE(u.lastMessage(), QStringLiteral("Amefanikiwa kusajiliwa!"));
            // The name is compared untrimmed: the row with three blanks must arrive as three
            // blanks.
            QCOMPARE(json::text(u.servers.primary.requestsTo(kAdd).value(0).json()["name"]), name);
        } else {
            QCOMPARE(u.lastMessage(), QStringLiteral("Jaza nafasi zote"));
            QCOMPARE(u.lastKind(), SnackBar::Kind::Warning);
            QCOMPARE(u.servers.primary.countTo(kAdd), 0);
        }
    }

    // The body in its key order: the texts as typed, role "user", the keys in the order they
    // were ticked, the chosen scope. A stored account empties the form and reloads the lists.
    void registrationSendsTheAccountAndResets()
    {
        UserScreen u;
        u.serveAccounts();
        // The 200 ms delay leaves the request running while the busy button is checked and pressed
        // again.
        u.servers.primary.route(kAdd, FakeReply::json(Json{{"success", true}, {"message", "OK"}}).after(200));
        QVERIFY(u.openAndWait());
        // Each text has a blank at an end or inside. Unlike the app update form, this one sends
        // them as typed, which matters most for the password.
        u.fillRegistration(QStringLiteral(" Rehema Said "), QStringLiteral("rehema@kelmo.example "), QStringLiteral(" pw 1"));
        // The keys are sent in the order of ticking, not of the catalogue. After three ticks the
        // set is hr_dashboard, registration, user_mgmt; unticking registration takes it out of the
        // middle, and edit_members goes to the end, giving "hr_dashboard,user_mgmt,edit_members".
        u.tick(QStringLiteral("hr_dashboard"))->click();
        u.tick(QStringLiteral("registration"))->click();
        u.tick(QStringLiteral("user_mgmt"))->click();
        u.tick(QStringLiteral("registration"))->click(); // untick
        u.tick(QStringLiteral("edit_members"))->click();
        u.scope()->setCurrentText(QStringLiteral("ZIWA"));
        u.registerButton()->click();
        // Busy: a progress indicator instead of the text, and no second press.
        QVERIFY(!u.registerButton()->isEnabled());
        QCOMPARE(u.registerButton()->text(), QString());
        // click() on a disabled button does nothing. The count of one request further down
        // confirms that this press was dropped and not queued.
        u.registerButton()->click();
        QVERIFY(u.waitForMessages(1));
        QVERIFY(u.registerButton()->isEnabled());
        QCOMPARE(u.registerButton()->text(), QStringLiteral("Sajili"));

        const auto sent = u.servers.primary.requestsTo(kAdd);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].path, QStringLiteral("/add_user.php"));
        QCOMPARE(QString::fromUtf8(sent[0].body),
                 QStringLiteral(R"({"name":" Rehema Said ","email":"rehema@kelmo.example ","password":" pw 1","role":"user",)"
                                R"("permissions":"hr_dashboard,user_mgmt,edit_members","zone_scope":"ZIWA"})"));
        QCOMPARE(u.messages[0].text, QStringLiteral("Amefanikiwa kusajiliwa!"));
        QCOMPARE(u.messages[0].kind, SnackBar::Kind::Success);
        for (const char* key : {"name", "email", "password"})
            QCOMPARE(u.line(QString::fromLatin1(key))->text(), QString());
        for (const PermissionEntry& e : PermissionCatalogue::entries())
            QVERIFY(!u.tick(e.key)->isChecked());
        QCOMPARE(u.scope()->currentText(), QStringLiteral("ZOTE"));
        // The first request came from opening the screen, so the second is the reload after the
        // stored account.
        QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 2));

        // The next account starts from an empty set of keys.
        u.servers.primary.route(kAdd, FakeReply::json(Json{{"success", true}}));
        // Unticked boxes alone would not prove that the remembered keys were cleared too. A second
        // registration without any tick shows it: its permissions must be an empty text, and its
        // scope must be back at "ZOTE".
        u.fillRegistration(QStringLiteral("B"), QStringLiteral("b@c"), QStringLiteral("x"));
        u.registerButton()->click();
        QVERIFY(u.waitForMessages(2));
        const Json second = u.servers.primary.requestsTo(kAdd).value(1).json();
        QCOMPARE(json::text(second["permissions"]), QString());
        QCOMPARE(json::text(second["zone_scope"]), QStringLiteral("ZOTE"));
    }

    // The message is put together from parts. It starts with the reply's own message or, if that
    // is blank, with a fixed text holding the HTTP status; a non-blank "error" follows after " |
    // ". When the body is not a JSON object, the start of the body is quoted instead, and an empty
    // body adds nothing.
    void registrationFailures_data()
    {
        QTest::addColumn<QString>("reply"); // "drop", or "STATUS CONTENT-TYPE BODY"
        QTest::addColumn<QString>("expected"); // a trailing "*" matches the start
        QTest::newRow("message and error") << R"(200 application/json {"success":false,"message":"Email ipo tayari","error":"duplicate"})"
                                           << "Email ipo tayari | duplicate";
        QTest::newRow("message only") << R"(200 application/json {"success":false,"message":"Hakuna ruhusa","error":"  "})"
                                      << "Hakuna ruhusa";
        // A message of blanks counts as missing and the number 42 is turned into text, hence
        // "(200) | 42".
        QTest::newRow("blank message") << R"(200 application/json {"success":false,"message":"  ","error":42})"
                                       << "Imeshindikana kusajili mtumiaji (200) | 42";
        QTest::newRow("success as text") << R"(200 application/json {"success":"true"})" << "Imeshindikana kusajili mtumiaji (200)";
        // Under an error status "success": true does not count as stored here. A role change
        // behaves differently: there the same reply under 500 is taken as done.
        QTest::newRow("refused with 500") << R"(500 application/json {"success":true,"message":"Seva"})" << "Seva";
        QTest::newRow("array reply") << R"(200 application/json [1,2])" << "Imeshindikana kusajili mtumiaji (200) | Response: [1,2]";
        // The quoted body is trimmed and cut at 140 characters: the 6 of "<html>" and 134 of the
        // 200 x's, then "...". The blanks around the body show that trimming comes before cutting.
        QTest::newRow("long html")
            << QStringLiteral("500 text/html   <html>") + QString(200, QLatin1Char('x')) + QStringLiteral("</html>  ")
            << QStringLiteral("Imeshindikana kusajili mtumiaji (500) | Response: <html>") + QString(134, QLatin1Char('x')) + QStringLiteral("...");
        QTest::newRow("short html") << "404 text/html <p>Not found</p>" << "Imeshindikana kusajili mtumiaji (404) | Response: <p>Not found</p>";
        QTest::newRow("empty body") << "503 text/html " << "Imeshindikana kusajili mtumiaji (503)";
        // Both servers read the request and gave no answer: the account may exist.
        QTest::newRow("dropped after reading") << "drop"
                                               << "Hatukupata jibu kamili la server: huenda mtumiaji tayari amesajiliwa. Angalia orodha ya watumiaji kabla ya kujaribu tena.*";
    }
    void registrationFailures()
    {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        UserScreen u;
        u.serveAccounts();
        FakeReply r;
        if (reply == QLatin1String("drop")) {
            r = FakeReply::drop();
        } else {
            // The row is split at single blanks: the first piece is the status, the second the
            // content type, and the rest is the body with its own blanks kept. "500 text/html
            // <html>" thus gives a body that begins with two blanks.
            const int status = reply.section(QLatin1Char(' '), 0, 0).toInt();
            const QByteArray type = reply.section(QLatin1Char(' '), 1, 1).toUtf8();
            r = FakeReply::text(reply.section(QLatin1Char(' '), 2).toUtf8(), status, type);
        }
        u.servers.primary.route(kAdd, r);
        // The secondary gives the same reply, so the expected text does not depend on which of the
        // two servers answered last.
        u.servers.secondary.route(kAdd, r);
        QVERIFY(u.openAndWait());
        u.fillRegistration(QStringLiteral("Asha"), QStringLiteral("asha@kelmo.example"), QStringLiteral("pw"));
        // One ticked box and the filled name stand for the whole form: both must still be there
        // after the failure, so that the user can correct the entry and try again.
        u.tick(QStringLiteral("offerings"))->click();
        u.registerButton()->click();
        QVERIFY(u.waitForMessages(1));
        if (expected.endsWith(QLatin1Char('*')))
            QVERIFY2(u.lastMessage().startsWith(expected.chopped(1)), qPrintable(u.lastMessage()));
        else
            QCOMPARE(u.lastMessage(), expected);
        QCOMPARE(u.lastKind(), SnackBar::Kind::Error);
        // The form keeps its entries.
        QCOMPARE(u.line(QStringLiteral("name"))->text(), QStringLiteral("Asha"));
        QVERIFY(u.tick(QStringLiteral("offerings"))->isChecked());
        QVERIFY(u.registerButton()->isEnabled());
    }

    void listAndSearch()
    {
        UserScreen u;
        u.serveAccounts();
        QVERIFY(u.openAndWait());
        u.tabs()->setCurrentIndex(1);
        QCOMPARE(u.search()->placeholderText(), QStringLiteral("Tafuta mtumiaji..."));
        // The cards show the scope as stored, so "kati" stays in lower case here although a role
        // change sends "KATI". Neema's blank scope is shown as "ZOTE".
        QCOMPARE(u.cardTexts(QStringLiteral("userListCard")),
                 (QStringList{"Juma Hassan / juma@kelmo.example / Kanda Scope: kati",
                              "Amina Mussa / amina@kelmo.example / Kanda Scope: ZOTE",
                              "Neema Said / NEEMA@kelmo.example / Kanda Scope: ZOTE",
                              "Petro Lyimo / petro@kelmo.example / Kanda Scope: pwani"}));
        // The cards are looked up afresh on each call, because a change of the search text changes
        // which of them are there.
        const auto names = [&] {
            QStringList out;
            for (QWidget* c : u.cards(QStringLiteral("userListCard")))
                out << c->findChild<QLabel*>(QStringLiteral("userName"))->text();
            return out;
        };
        // Real key presses are used once, to show that the list follows the typing without Enter.
        // Capital letters must find "Juma" all the same.
        QTest::keyClicks(u.search(), QStringLiteral("JU"));
        QCOMPARE(names(), (QStringList{"Juma Hassan"}));
        u.search()->setText(QStringLiteral("neema@"));
        QCOMPARE(names(), (QStringList{"Neema Said"})); // the e-mail, in any case
        u.search()->setText(QStringLiteral("a "));
        QCOMPARE(names(), (QStringList{"Juma Hassan", "Amina Mussa", "Neema Said"})); // not trimmed: "a " in the names
        // The blank in front is part of the search. No name or e-mail has a blank before "amina",
        // so nothing matches and the empty text appears.
        u.search()->setText(QStringLiteral(" amina"));
        QVERIFY(u.cards(QStringLiteral("userListCard")).isEmpty());
        QVERIFY(u.emptyShown(QStringLiteral("listEmptyText")));
        // The permissions tab shows all accounts whatever the search holds.
        QCOMPARE(u.cards(QStringLiteral("userRoleCard")).size(), 4);
        // A reload shows every account again; the search keeps its text.
        u.find<QToolButton>(QStringLiteral("reloadUsersButton"))->click();
        QVERIFY(waitUntil([&] { return u.cards(QStringLiteral("userListCard")).size() == 4; }));
        QCOMPARE(u.search()->text(), QStringLiteral(" amina"));
        // The box still holds " amina" while all four accounts are shown. Clearing it runs the
        // filter with an empty text, which must match all of them.
        u.search()->clear();
        QCOMPARE(names().size(), 4);
    }

    // All three replies must end the same way: both tabs show their empty text and no message
    // appears. The second row does carry an account, but "success" is a text there and not JSON
    // true, so that account must not be shown.
    void emptyAndUnreadableLists_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("users absent") << QByteArray(R"({"success":true})");
        QTest::newRow("success not true") << QByteArray(R"({"success":"true","users":[{"id":1,"name":"X"}]})");
        QTest::newRow("not JSON") << QByteArray("Fatal error");
    }
    void emptyAndUnreadableLists()
    {
        QFETCH(QByteArray, body);
        UserScreen u;
        u.servers.primary.route(kUsers, FakeReply::text(body, 200, "application/json"));
        // The scripts are routed by hand instead of through serveAccounts(), because the account
        // list has to be the broken one. The empty object lets the statistics request succeed
        // without adding a zone.
        u.servers.primary.route(QStringLiteral("fetch_members.php"), FakeReply::json(Json::object()));
        QVERIFY(u.openAndWait(false));
        QVERIFY(u.emptyShown(QStringLiteral("listEmptyText")));
        QVERIFY(u.emptyShown(QStringLiteral("rolesEmptyText")));
        QVERIFY(u.messages.isEmpty());
    }

    void permissionsTabCards()
    {
        UserScreen u;
        u.serveAccounts();
        QVERIFY(u.openAndWait());
        u.tabs()->setCurrentIndex(2);
        // A card lists at most three keys and then "...", while the number counts them all: Juma
        // has four keys and sees three. The role is upper-cased, an unknown role is shown as it
        // is, and Petro's missing role appears as USER.
        QCOMPARE(u.cardTexts(QStringLiteral("userRoleCard")),
                 (QStringList{
                     "Juma Hassan / Role: EDITOR / Kanda Scope: kati / Permissions: 4 (registration, hr_dashboard, server_sync, ...)",
                     "Amina Mussa / Role: ADMIN / Kanda Scope: ZOTE / Permissions: 0",
                     "Neema Said / Role: SUPERUSER / Kanda Scope: ZOTE / Permissions: 1 (user_mgmt)",
                     "Petro Lyimo / Role: USER / Kanda Scope: pwani / Permissions: 0",
                 }));
        auto* edit = u.cards(QStringLiteral("userRoleCard"))[0]->findChild<QToolButton*>(QStringLiteral("editAccessButton"));
        QCOMPARE(edit->toolTip(), QStringLiteral("Edit role na permissions"));
        auto* chip = u.cards(QStringLiteral("userRoleCard"))[0]->findChild<QToolButton*>(QStringLiteral("changeRoleButton"));
        QCOMPARE(chip->text(), QStringLiteral("Badili"));
        QStringList items;
        // The order of the actions matters to the keyboard tests too: they press Down once and
        // expect to land on "Fanya Admin".
        for (QAction* a : chip->findChild<QMenu*>(QStringLiteral("roleMenu"))->actions())
            items << a->text();
        QCOMPARE(items, (QStringList{"Fanya Admin", "Fanya Editor", "Fanya User"}));
    }

    // The role menu sends the account's keys as parsed (unknown keys kept), the new role and
    // the scope as shown, upper-cased.
    void roleMenuChangesTheRole()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(kRole, FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        u.chooseRole(0, "makeAdminAction");
        // Waiting for the first message before the second choice fixes the order of the two
        // requests, on which sent[0] and sent[1] depend.
        QVERIFY(u.waitForMessages(1));
        u.chooseRole(2, "makeEditorAction");
        QVERIFY(u.waitForMessages(2));
        const auto sent = u.servers.primary.requestsTo(kRole);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].path, QStringLiteral("/update_role.php"));
        // server_sync is not in the catalogue and still goes back to the server. Dropping it here
        // would take a right away from the account during a mere change of role.
        QCOMPARE(QString::fromUtf8(sent[0].body),
                 QStringLiteral(R"({"id":"5","role":"admin","permissions":"registration,hr_dashboard,server_sync,assets_zone","zone_scope":"KATI"})"));
        // Neema's blank scope is sent as "ZOTE", the value the card shows, and not as an empty
        // text.
        QCOMPARE(QString::fromUtf8(sent[1].body),
                 QStringLiteral(R"({"id":"12","role":"editor","permissions":"user_mgmt","zone_scope":"ZOTE"})"));
        QCOMPARE(u.messages[0].text, QStringLiteral("Mamlaka yamesasishwa kuwa ADMIN"));
        QCOMPARE(u.messages[0].kind, SnackBar::Kind::Info);
        QCOMPARE(u.messages[1].text, QStringLiteral("Mamlaka yamesasishwa kuwa EDITOR"));
        QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 3)); // each success reloads
    }

    // By keyboard: Space on an account's edit button opens the access dialog with the focus in
    // its role field; Space on the account's chip opens the role menu below it, and Enter on
    // an item changes the role.
    void roleChipAndAccessDialogByKeyboard()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(kRole, FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        // This card pointer is used to the end of the test. That works because leaving the dialog
        // with Escape changes nothing, so the list is not rebuilt before the role is chosen from
        // the menu.
        QWidget* card = u.cards(QStringLiteral("userRoleCard"))[0];
        u.tabs()->setCurrentIndex(2);

        auto* edit = card->findChild<QToolButton*>(QStringLiteral("editAccessButton"));
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_Space);
        QVERIFY(u.waitForOverlay("editAccessDialog"));
        // The focus moves into the dialog some time after the dialog appears, so it is waited for.
        // On failure the class of the widget that has the focus is printed.
        QVERIFY2(waitUntil([&] {
                     QWidget* f = QApplication::focusWidget();
                     return f && f->objectName() == QLatin1String("roleField");
                 }),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        // Escape has to close the dialog without saving. If it did save, the first role request
        // checked at the end would come from the dialog and not from the menu.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !u.overlay("editAccessDialog"); }));

        auto* chip = card->findChild<QToolButton*>(QStringLiteral("changeRoleButton"));
        chip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip, Qt::Key_Space);
        QVERIFY(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu->objectName(), QStringLiteral("roleMenu"));
        // The menu is a window of its own, so its y is a screen position and the chip's lower edge
        // is mapped to the screen for the comparison. One pixel of overlap is allowed.
        QVERIFY(menu->y() >= chip->mapToGlobal(QPoint(0, chip->height())).y() - 1);
        // No item is selected when the menu opens. Down moves to the first one, "Fanya Admin", and
        // Return triggers it.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(u.servers.primary.waitForRequestsTo(kRole, 1));
        QCOMPARE(u.servers.primary.requestsTo(kRole)[0].json()["role"], Json("admin"));
    }

    // The rows follow one rule for both scripts. JSON true in "success" means done, even under
    // 500, and JSON false means refused, with the server's text or a fixed one. A 2xx without
    // either leaves the outcome open, so the user is told to look at the list and the list
    // reloads. An unreadable body under an error status is reported as unreadable and nothing
    // reloads.
    void accessAndDeleteReplies_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("role refused") << kRole << QByteArray(R"({"success":false,"message":"Hakuna ruhusa"})") << 200
                                      << "Kosa: Hakuna ruhusa" << false;
        // A refused role change puts "Kosa: " in front of its text; a refused deletion shows the
        // text alone. The expected texts therefore differ between the two scripts for the same
        // reply.
        QTest::newRow("role refused silently") << kRole << QByteArray(R"({"success":false})") << 200
                                               << "Kosa: Imeshindikana kusasisha mamlaka" << false;
        QTest::newRow("role success under 500") << kRole << QByteArray(R"({"success":true})") << 500
                                                << "Mamlaka yamesasishwa kuwa ADMIN" << true;
        // A 2xx whose answer cannot be read: the script ran, the change may be in force; the
        // list reloads.
        QTest::newRow("role message only") << kRole << QByteArray(R"({"message":"Imesasishwa"})") << 200 << "Hatukupata jibu kamili la server: huenda mamlaka tayari yamebadilishwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        QTest::newRow("role success as text") << kRole << QByteArray(R"({"success":"true"})") << 200 << "Hatukupata jibu kamili la server: huenda mamlaka tayari yamebadilishwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        QTest::newRow("role not JSON") << kRole << QByteArray("<b>x</b>") << 200 << "Hatukupata jibu kamili la server: huenda mamlaka tayari yamebadilishwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        QTest::newRow("role warning before the JSON")
            << kRole << QByteArray("<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true}") << 200 << "Hatukupata jibu kamili la server: huenda mamlaka tayari yamebadilishwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        QTest::newRow("role empty answer") << kRole << QByteArray() << 200 << "Hatukupata jibu kamili la server: huenda mamlaka tayari yamebadilishwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        // Not the script's answer at any address: it cannot be read.
        QTest::newRow("role HTML error page") << kRole << QByteArray("<b>Fatal error</b>") << 500 << "Jibu la server halikuweza kusomwa." << false;
        QTest::newRow("delete done") << kDelete << QByteArray(R"({"success":true})") << 200 << "Mtumiaji amefutwa" << true;
        QTest::newRow("delete refused") << kDelete << QByteArray(R"({"success":false,"message":"Huwezi kujifuta"})") << 200
                                        << "Huwezi kujifuta" << false;
        QTest::newRow("delete refused silently") << kDelete << QByteArray(R"({"success":false})") << 200
                                                 << "Imeshindikana kufuta mtumiaji" << false;
        QTest::newRow("delete message only") << kDelete << QByteArray(R"({"message":"Imefutwa"})") << 200 << "Hatukupata jibu kamili la server: huenda mtumiaji tayari amefutwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        // The number 1 is not JSON true. It falls under the open outcome and is neither a success
        // nor a refusal.
        QTest::newRow("delete success as number") << kDelete << QByteArray(R"({"success":1})") << 200 << "Hatukupata jibu kamili la server: huenda mtumiaji tayari amefutwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        QTest::newRow("delete warning before the JSON")
            << kDelete << QByteArray("<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true}") << 200 << "Hatukupata jibu kamili la server: huenda mtumiaji tayari amefutwa. Angalia orodha ya watumiaji kabla ya kujaribu tena." << true;
        QTest::newRow("delete HTML error page") << kDelete << QByteArray("<b>Fatal error</b>") << 500 << "Jibu la server halikuweza kusomwa." << false;
    }
    void accessAndDeleteReplies()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QFETCH(bool, reloads);
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(script, FakeReply::text(body, status, "application/json"));
        // Both servers answer alike, so the rows under 500 give the same text whether or not the
        // secondary is asked after the primary.
        u.servers.secondary.route(script, FakeReply::text(body, status, "application/json"));
        QVERIFY(u.openAndWait());
        if (script == kRole) {
            // Amina is an admin already. Choosing the role she has still sends the request, so
            // this card serves for all the role rows.
            u.chooseRole(1, "makeAdminAction");
        } else {
            u.cards(QStringLiteral("userListCard")).value(1)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
            QVERIFY(u.waitForOverlay("deleteUserDialog"));
            u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog"))->click();
        }
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(u.lastMessage(), expected);
        // Success is read from the expected text. The texts for an open outcome begin with
        // "Hatukupata" and therefore count as errors, even though they reload the list as a
        // success does.
        const bool good = expected.startsWith(QLatin1String("Mamlaka")) || expected == QLatin1String("Mtumiaji amefutwa");
        // The two scripts report success with different kinds: a role change with Info, a deletion
        // with Success.
        QCOMPARE(u.lastKind(), good ? (script == kRole ? SnackBar::Kind::Info : SnackBar::Kind::Success) : SnackBar::Kind::Error);
        // Opening the screen accounts for one list request, so a reload makes two.
        if (reloads)
            QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 2));
        else
            QCOMPARE(u.servers.primary.countTo(kUsers), 1);
        // A 2xx ends the asking: one post, none at the secondary.
        if (status >= 200 && status <= 299) {
            QCOMPARE(u.servers.primary.countTo(script), 1);
            QCOMPARE(u.servers.secondary.countTo(script), 0);
        }
    }

    void deleteAsksFirst()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(kDelete, FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        u.tabs()->setCurrentIndex(1);
        u.cards(QStringLiteral("userListCard")).value(1)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
        QVERIFY(u.waitForOverlay("deleteUserDialog"));
        QWidget* dialog = u.overlay("deleteUserDialog");
        QCOMPARE(u.find<QLabel>(QStringLiteral("dialogTitle"), dialog)->text(), QStringLiteral("Futa Mtumiaji"));
        QCOMPARE(u.find<QLabel>(QStringLiteral("dialogText"), dialog)->text(),
                 QStringLiteral("Je, una uhakika unataka kumfuta Amina Mussa?"));
        QCOMPARE(u.find<QPushButton>(QStringLiteral("deleteNoButton"), dialog)->text(), QStringLiteral("Hapana"));
        QCOMPARE(u.find<QPushButton>(QStringLiteral("deleteYesButton"), dialog)->text(), QStringLiteral("Ndiyo"));
        // Answering "Hapana" must close the dialog and send nothing. The card at index 1 is still
        // the same account afterwards, so the second half can ask about it again.
        u.find<QPushButton>(QStringLiteral("deleteNoButton"), dialog)->click();
        QVERIFY(waitUntil([&] { return !u.overlay("deleteUserDialog"); }));
        QCOMPARE(u.servers.primary.countTo(kDelete), 0);

        u.cards(QStringLiteral("userListCard")).value(1)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
        QVERIFY(u.waitForOverlay("deleteUserDialog"));
        u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog"))->click();
        QVERIFY(u.waitForMessages(1));
        QVERIFY(!u.overlay("deleteUserDialog"));
        const auto sent = u.servers.primary.requestsTo(kDelete);
        QCOMPARE(sent.size(), 1);
        // The body holds the id alone, as a text and not a number. This is also where Amina's card
        // is tied to id 9.
        QCOMPARE(QString::fromUtf8(sent[0].body), QStringLiteral(R"({"id":"9"})"));
        QCOMPARE(u.lastMessage(), QStringLiteral("Mtumiaji amefutwa"));
    }

    // A second trigger while the first one's request runs sends nothing: the registration
    // (its button, then Enter in a field), and a deletion or a role change of the same account
    // (whose buttons are busy meanwhile). Another account's change goes ahead meanwhile.
    void secondTriggerWhileTheRequestRuns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("registration") << kAdd;
        QTest::newRow("deletion") << kDelete;
        QTest::newRow("role change") << kRole;
    }
    void secondTriggerWhileTheRequestRuns()
    {
        QFETCH(QString, script);
        UserScreen u;
        u.serveAccounts();
        // 400 ms is the time in which the second trigger has to arrive. A shorter delay could let
        // the first request finish, and the second would then rightly be sent.
        u.servers.primary.route(script, FakeReply::json(Json{{"success", true}}).after(400));
        QVERIFY(u.openAndWait());
        // Runs the whole deletion of one card by mouse, through the confirmation. A QVERIFY that
        // fails in here returns from the lambda and marks the test as failed, but the caller goes
        // on.
        auto deleteAccount = [&](int card) {
            u.tabs()->setCurrentIndex(1);
            QTest::mouseClick(u.cards(QStringLiteral("userListCard")).value(card)->findChild<QToolButton*>(QStringLiteral("deleteUserButton")),
                              Qt::LeftButton);
            QVERIFY(u.waitForOverlay("deleteUserDialog"));
            QTest::mouseClick(u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog")), Qt::LeftButton);
            QVERIFY(waitUntil([&] { return !u.overlay("deleteUserDialog"); }));
        };
        int expected = 1;
        if (script == kAdd) {
            u.fillRegistration(QStringLiteral("Rehema"), QStringLiteral("r@kelmo.example"), QStringLiteral("pw"));
            QTest::mouseClick(u.registerButton(), Qt::LeftButton);
            // The disabled button would swallow a second click by itself. Return in a field
            // reaches the form by another way, so it shows that the form itself refuses a second
            // run.
            QTest::keyClick(u.line(QStringLiteral("password")), Qt::Key_Return);
        } else if (script == kDelete) {
            deleteAccount(1);
            // The same account's delete button is busy meanwhile: it asks nothing.
            u.tabs()->setCurrentIndex(1);
            // The button is looked up again and must be disabled, which shows that the running
            // deletion is tied to this account.
            auto* again = u.cards(QStringLiteral("userListCard")).value(1)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"));
            QVERIFY(!again->isEnabled());
            QTest::mouseClick(again, Qt::LeftButton);
            // The events are processed before the check, so that a dialog opened with a delay
            // would be there to be found.
            QCoreApplication::processEvents();
            QVERIFY(!u.overlay("deleteUserDialog"));
            // Only the account with a running request is blocked. The deletion of the next one
            // goes out while the first is pending, so two requests are expected.
            deleteAccount(2);
            expected = 2;
        } else {
            u.chooseRole(0, "makeAdminAction");
            // This choice for account 0 has to be dropped, while the one for account 2 goes
            // through. Of the three choices two are sent.
            u.chooseRole(0, "makeEditorAction");
            u.chooseRole(2, "makeAdminAction");
            expected = 2;
        }
        QVERIFY(u.servers.primary.waitForRequestsTo(script, expected));
        QVERIFY(u.waitForMessages(expected));
        QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 1 + expected)); // each success reloads
        // The requests are counted after the messages and the reloads have come in, when a wrongly
        // sent extra request would have arrived as well.
        QCOMPARE(u.servers.primary.countTo(script), expected);
        // A count of two alone could also mean the same account twice. Different ids prove that
        // the second request belongs to the other account. A registration has no id and sends one
        // request.
        if (script != kAdd)
            QVERIFY(u.servers.primary.requestsTo(script).last().json()["id"] != u.servers.primary.requestsTo(script).first().json()["id"]);
    }

    // Enter twice on "Hifadhi Mabadiliko": the first saves and the focus goes back to the edit
    // button; the second, at once or before the reload, opens no dialog on the account as it
    // was before the change (saving that would send the old rights back). The dialog opens on
    // the account as it now stands, and so does the role menu.
    void aSecondEnterDoesNotRevertTheChange_data()
    {
        // The first row presses Enter again while the role request is still running. In the other
        // two the request has been answered and the slow reload is pending, so the screen still
        // shows the cards built before the change.
        QTest::addColumn<bool>("atOnce"); // else once the change was accepted, before the reload
        QTest::addColumn<bool>("thenMenu"); // the role menu afterwards, in place of the dialog
        QTest::newRow("at once") << true << false;
        QTest::newRow("after the reply, before the reload") << false << false;
        QTest::newRow("role menu after the reply, before the reload") << false << true;
    }
    void aSecondEnterDoesNotRevertTheChange()
    {
        QFETCH(bool, atOnce);
        QFETCH(bool, thenMenu);
        UserScreen u;
        u.serveAccounts();
        // The server keeps what it is sent; its reloads after the first are slow.
        Json accounts = sampleAccounts();
        int loads = 0;
        u.servers.primary.route(kUsers, [&](const RecordedRequest&) {
            FakeReply reply = FakeReply::json(Json{{"success", true}, {"users", accounts}});
            // The first load answers at once and each later one after 800 ms. That holds open the
            // time between the accepted change and the new list, in which old data could be taken
            // for current.
            reply.delayMs = ++loads > 1 ? 800 : 0;
            return reply;
        });
        u.servers.primary.route(kRole, [&](const RecordedRequest& r) {
            // The change is written into the server's accounts before the reply is made, so a list
            // requested afterwards already contains it.
            const Json body = r.json();
            for (Json& a : accounts)
                if (json::text(a["id"]) == json::text(body["id"]))
                    for (const char* key : {"role", "permissions", "zone_scope"})
                        a[key] = body[key];
            // These 300 ms keep the change pending long enough for the second Enter of the "at
            // once" row.
            return FakeReply::json(Json{{"success", true}}).after(300);
        });
        QVERIFY(u.openAndWait());
        u.tabs()->setCurrentIndex(2);
        // The button is looked up on each call because a reload rebuilds the cards. The pointer
        // kept in edit is meant for the time before that.
        auto editButton = [&] { return u.cards(QStringLiteral("userRoleCard")).value(0)->findChild<QToolButton*>(QStringLiteral("editAccessButton")); };
        QToolButton* edit = editButton();
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(u.waitForOverlay("editAccessDialog"));
        // Juma does not hold database_backup at first. The key therefore marks the new state: a
        // later request without it was built from the old account.
        u.find<QCheckBox>(QStringLiteral("database_backupCheck"), u.overlay("editAccessDialog"))->click(); // on
        auto* save = u.find<QPushButton>(QStringLiteral("saveAccessButton"), u.overlay("editAccessDialog"));
        save->setFocus();
        QTest::keyClick(save, Qt::Key_Return);
        // There is no wait here: the focus must be back on the edit button as soon as the dialog
        // closes, since the user's next Enter lands there.
        QCOMPARE(QApplication::focusWidget(), edit);
        if (atOnce) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCoreApplication::processEvents();
            QVERIFY(!u.overlay("editAccessDialog"));
            // The button shows that it is busy and keeps the focus.
            QVERIFY(!edit->isEnabled());
            QCOMPARE(QApplication::focusWidget(), edit);
            QVERIFY(u.waitForMessages(1));
        } else {
            QVERIFY(u.waitForMessages(1));
            QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 2)); // the reload is on its way, and slow
        }
        QCOMPARE(u.lastMessage(), QStringLiteral("Mamlaka yamesasishwa kuwa EDITOR"));
        // The button becomes usable again with the reloaded list. Clicking before that would hit a
        // disabled button and open nothing.
        if (atOnce)
            QVERIFY(waitUntil([&] { return u.servers.primary.countTo(kUsers) == 2 && editButton() && editButton()->isEnabled(); }));
        if (thenMenu) {
            // The role menu sends the account's keys along with the new role, so it too could
            // bring back the old rights if it read the account from before the change.
            u.chooseRole(0, "makeAdminAction");
        } else {
            QTest::mouseClick(editButton(), Qt::LeftButton);
            QVERIFY(u.waitForOverlay("editAccessDialog"));
            QWidget* dialog = u.overlay("editAccessDialog");
            // In the row that waits for the reply but not for the reload, the new list has not
            // arrived yet. A ticked box then shows that the screen took over the accepted change
            // by itself.
            QVERIFY(u.find<QCheckBox>(QStringLiteral("database_backupCheck"), dialog)->isChecked());
            QTest::mouseClick(u.find<QPushButton>(QStringLiteral("saveAccessButton"), dialog), Qt::LeftButton);
        }
        QVERIFY(u.servers.primary.waitForRequestsTo(kRole, 2));
        // Both requests must hold the added key, the first because it adds it and the second
        // because it must not take it away. The body is printed on failure.
        for (const RecordedRequest& r : u.servers.primary.requestsTo(kRole))
            QVERIFY2(json::text(r.json()["permissions"]).contains(QLatin1String("database_backup")), r.body.constData());
        QCOMPARE(u.servers.primary.countTo(kRole), 2);
    }

    // A change saved by keys, from the access dialog or the role menu, rebuilds the list; the
    // focus goes back to the same button of the same account, in view (or, when the reload no
    // longer lists that account, to that button of the row in its place), and Tab goes on to
    // the card's next control.
    void theFocusComesBackAfterAChange_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("accountGone");
        QTest::newRow("access dialog") << "editAccessButton" << false;
        QTest::newRow("role menu") << "changeRoleButton" << false;
        QTest::newRow("access dialog, account gone") << "editAccessButton" << true;
    }
    void theFocusComesBackAfterAChange()
    {
        QFETCH(QString, button);
        QFETCH(bool, accountGone);
        UserScreen u;
        Json accounts = Json::array();
        // With fourteen accounts the list is long, so account 12 sits far down and the scroll
        // position matters after a rebuild. Two more accounts follow it, one to take its place and
        // one to come after that.
        for (int i = 1; i <= 14; ++i)
            accounts.push_back(Json{{"id", i}, {"name", "Mtumiaji " + std::to_string(i)}, {"email", "m" + std::to_string(i) + "@kelmo.example"},
                                    {"role", "user"}, {"zone_scope", "ZOTE"}, {"permissions", ""}});
        u.serveAccounts(accounts);
        // This replaces the list reply that serveAccounts() set up; the other replies it routed
        // stay in use.
        u.servers.primary.route(kUsers, [&](const RecordedRequest&) {
            // After the change the server's copy of the account has a new name, or the account
            // is gone from the list.
            const bool changed = u.servers.primary.countTo(kRole) > 0;
            Json listed = Json::array();
            for (Json a : accounts) {
                if (changed && a["id"] == 12) {
                    if (accountGone)
                        continue;
                    // The new name shows that the reloaded list is on screen. Without it, the old
                    // and the new cards would read the same.
                    a["name"] = "Mtumiaji 12 (imebadilishwa)";
                }
                listed.push_back(a);
            }
            return FakeReply::json(Json{{"success", true}, {"users", listed}});
        });
        u.servers.primary.route(kRole, FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        u.tabs()->setCurrentIndex(2);
        // Gives null when there is no card at that index, so it can be used in waits while the
        // list is being rebuilt.
        auto cardButton = [&](int index, const QString& name) {
            QWidget* card = u.cards(QStringLiteral("userRoleCard")).value(index);
            return card ? card->findChild<QToolButton*>(name) : nullptr;
        };
        // The ids start at 1 and the cards at 0, so index 11 is account 12.
        QToolButton* start = cardButton(11, button);
        QVERIFY(start);
        start->setFocus(Qt::TabFocusReason);
        // Setting the focus from code does not by itself bring the button into view, so the area
        // is scrolled to it, as it would be for a user who had gone there by keyboard.
        u.find<QScrollArea>(QStringLiteral("permissionsScroll"))->ensureWidgetVisible(start);
        if (button == QLatin1String("editAccessButton")) {
            QTest::keyClick(start, Qt::Key_Return);
            QVERIFY(u.waitForOverlay("editAccessDialog"));
            auto* save = u.find<QPushButton>(QStringLiteral("saveAccessButton"), u.overlay("editAccessDialog"));
            save->setFocus(Qt::TabFocusReason);
            QTest::keyClick(save, Qt::Key_Return);
        } else {
            QTest::keyClick(start, Qt::Key_Space);
            QVERIFY(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
            // A desktop's window manager makes the window active again once the menu has gone;
            // the offscreen platform leaves that to the program.
            QVERIFY(waitUntil([] { return !QApplication::activePopupWidget(); }));
            u.nav.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&u.nav));
        }
        QVERIFY(u.servers.primary.waitForRequestsTo(kRole, 1));
        QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 2));
        // The reload's list is shown.
        const QString nameInPlace = accountGone ? QStringLiteral("Mtumiaji 13") : QStringLiteral("Mtumiaji 12 (imebadilishwa)");
        QVERIFY(waitUntil([&] {
            QWidget* card = u.cards(QStringLiteral("userRoleCard")).value(11);
            return card && card->findChild<QLabel*>(QStringLiteral("userName"))->text() == nameInPlace;
        }));
        // The button of the card at the same place: the same account's, or the next one's, in view.
        QVERIFY(waitUntil([&] {
            auto* focus = qobject_cast<QToolButton*>(QApplication::focusWidget());
            return focus && focus == cardButton(11, button) && focus->isEnabled() && !focus->visibleRegion().isEmpty();
        }));
        QToolButton* focus = cardButton(11, button);
        // The id is compared as well, because the position alone does not tell whose button it is:
        // 12 if the account is still listed, 13 if it is gone.
        QCOMPARE(focus->property("accountId").toString(), accountGone ? QStringLiteral("13") : QStringLiteral("12"));
        QTest::keyClick(focus, Qt::Key_Tab);
        // In the tab order a card's edit button is followed by its role button, and that one by
        // the edit button of the next card. Focus left outside the normal chain after the rebuild
        // would end up elsewhere.
        QWidget* next = button == QLatin1String("editAccessButton") ? cardButton(11, QStringLiteral("changeRoleButton")) : cardButton(12, QStringLiteral("editAccessButton"));
        QVERIFY2(QApplication::focusWidget() == next, QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "no focus");
    }

    // The role is matched without regard to case, and an unknown or missing one falls back to
    // "User". The scope is upper-cased, and a blank one becomes "ZOTE". What is preselected here
    // is what an unchanged save would send.
    void accessDialogPreselects_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("scope");
        QTest::newRow("role in other case, lower-case zone") << 0 << "Editor" << "KATI";
        QTest::newRow("admin, all zones") << 1 << "Admin" << "ZOTE";
        QTest::newRow("unknown role, blank scope") << 2 << "User" << "ZOTE";
        QTest::newRow("no role, scope outside the options") << 3 << "User" << "PWANI";
    }
    void accessDialogPreselects()
    {
        QFETCH(int, card);
        QFETCH(QString, role);
        QFETCH(QString, scope);
        UserScreen u;
        u.serveAccounts();
        QVERIFY(u.openAndWait());
        // The statistics have arrived once the registration form offers the sorted options.
        QVERIFY(waitUntil([&] { return u.scope()->itemText(1) == QLatin1String("BILA KANDA"); }));
        u.tabs()->setCurrentIndex(2);
        u.cards(QStringLiteral("userRoleCard")).value(card)->findChild<QToolButton*>(QStringLiteral("editAccessButton"))->click();
        QVERIFY(u.waitForOverlay("editAccessDialog"));
        QWidget* dialog = u.overlay("editAccessDialog");
        auto* roleBox = u.find<QComboBox>(QStringLiteral("roleField"), dialog);
        QCOMPARE(comboItems(roleBox), (QStringList{"Admin", "Editor", "User"}));
        QCOMPARE(roleBox->currentText(), role);
        auto* scopeBox = u.find<QComboBox>(QStringLiteral("zone_scopeField"), dialog);
        QCOMPARE(scopeBox->currentText(), scope);
        // A scope outside the options is kept and offered after them.
        // After the statistics (here without zones) the options are sorted, "ZOTE" first.
        const QStringList sorted{"ZOTE", "BILA KANDA", "KASKAZINI", "KATI", "KUSINI KATI", "MAGHARIBI", "MASHARIKI", "MBEYA", "RUKWA", "ZIWA"};
        // "PWANI" comes after "ZIWA" here, outside the sorting, because only this account brings
        // it in. When the statistics name the zone, it is sorted in with the others.
        QCOMPARE(comboItems(scopeBox), scope == QLatin1String("PWANI") ? sorted + QStringList{"PWANI"} : sorted);
        u.find<QPushButton>(QStringLiteral("cancelAccessButton"), dialog)->click();
        // Cancelling must leave the account untouched, so no role request may have been made.
        QVERIFY(waitUntil([&] { return !u.overlay("editAccessDialog"); }));
        QCOMPARE(u.servers.primary.countTo(kRole), 0);
    }

    // The dialog lists the catalogue in order (label, key below it), ticks the account's keys,
    // and saves the changed set with keys outside the catalogue kept.
    void accessDialogSavesTheChangedAccess()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(kRole, FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        u.tabs()->setCurrentIndex(2);
        u.cards(QStringLiteral("userRoleCard")).value(0)->findChild<QToolButton*>(QStringLiteral("editAccessButton"))->click();
        QVERIFY(u.waitForOverlay("editAccessDialog"));
        QWidget* dialog = u.overlay("editAccessDialog");
        QCOMPARE(u.find<QLabel>(QStringLiteral("dialogTitle"), dialog)->text(), QStringLiteral("Edit Mamlaka: Juma Hassan"));
        // The rows come in the order in which they were added to the dialog, so the loop below
        // checks the catalogue order by walking both lists together.
        const QList<QWidget*> rows = dialog->findChildren<QWidget*>(QStringLiteral("permissionRow"));
        QCOMPARE(rows.size(), 26);
        int i = 0;
        for (const PermissionEntry& e : PermissionCatalogue::entries()) {
            QWidget* row = rows[i++];
            auto* check = row->findChild<QCheckBox*>();
            QCOMPARE(check->objectName(), e.key + QStringLiteral("Check"));
            QCOMPARE(check->text(), e.label);
            QCOMPARE(row->findChild<QLabel*>(QStringLiteral("permissionKey"))->text(), e.key);
            // Juma has four keys but only three boxes are ticked: server_sync has no catalogue
            // entry and so no row in which it could be shown.
            const bool held = e.key == QLatin1String("registration") || e.key == QLatin1String("hr_dashboard")
                || e.key == QLatin1String("assets_zone");
            QCOMPARE(check->isChecked(), held);
        }
        // The account starts with registration, hr_dashboard, server_sync, assets_zone. Taking out
        // hr_dashboard leaves the other three in their order, and the two new keys are added at
        // the end in the order of the clicks. The expected body is
        // "registration,server_sync,assets_zone,database_backup,offerings", with the hidden
        // server_sync still in its place.
        u.find<QCheckBox>(QStringLiteral("hr_dashboardCheck"), dialog)->click();   // off
        u.find<QCheckBox>(QStringLiteral("database_backupCheck"), dialog)->click(); // on
        u.find<QCheckBox>(QStringLiteral("offeringsCheck"), dialog)->click();       // on
        u.find<QComboBox>(QStringLiteral("roleField"), dialog)->setCurrentText(QStringLiteral("Admin"));
        u.find<QComboBox>(QStringLiteral("zone_scopeField"), dialog)->setCurrentText(QStringLiteral("MBEYA"));
        u.find<QPushButton>(QStringLiteral("saveAccessButton"), dialog)->click();
        QVERIFY(u.waitForMessages(1));
        QVERIFY(!u.overlay("editAccessDialog"));
        const auto sent = u.servers.primary.requestsTo(kRole);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromUtf8(sent[0].body),
                 QStringLiteral(R"({"id":"5","role":"admin",)"
                                R"("permissions":"registration,server_sync,assets_zone,database_backup,offerings","zone_scope":"MBEYA"})"));
        QCOMPARE(u.lastMessage(), QStringLiteral("Mamlaka yamesasishwa kuwa ADMIN"));
    }

    // The scope outside the options goes back unchanged.
    void accessDialogKeepsAnUnknownScope()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(kRole, FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        u.cards(QStringLiteral("userRoleCard")).value(3)->findChild<QToolButton*>(QStringLiteral("editAccessButton"))->click();
        QVERIFY(u.waitForOverlay("editAccessDialog"));
        // Saving without touching a field sends what the dialog preselected. For Petro that is the
        // role "user", though he has none stored, and his scope "pwani" in capitals.
        u.find<QPushButton>(QStringLiteral("saveAccessButton"), u.overlay("editAccessDialog"))->click();
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(QString::fromUtf8(u.servers.primary.requestsTo(kRole).value(0).body),
                 QStringLiteral(R"({"id":"14","role":"user","permissions":"","zone_scope":"PWANI"})"));
    }

    // The statistics' zone names join the built-in options: trimmed and upper-cased, a blank
    // name as "BILA KANDA", each once, sorted, "ZOTE" first.
    void zoneScopeOptionsFromTheStatistics()
    {
        UserScreen u;
        u.servers.primary.route(kUsers, FakeReply::json(Json{{"success", true}, {"users", sampleAccounts()}}));
        // Four names come in and one of them is new. " kati " becomes "KATI", the empty name "BILA
        // KANDA", and "ZOTE" is there already, so only "PWANI" is added to the ten built-in
        // options and eleven result. The delay leaves time to choose a scope before the options
        // are replaced.
        u.servers.primary.route(QStringLiteral("fetch_members.php"),
                                FakeReply::json(Json{{"zone_counts", Json{{" kati ", 4}, {"", 2}, {"ZOTE", 1}, {"Pwani", 3}}}}).after(150));
        u.open();
        // The choice is made while the built-in options are still in place. Filling the box anew
        // must not throw the user back to "ZOTE".
        u.scope()->setCurrentText(QStringLiteral("KASKAZINI"));
        const QStringList expected{"ZOTE", "BILA KANDA", "KASKAZINI", "KATI", "KUSINI KATI", "MAGHARIBI", "MASHARIKI", "MBEYA",
                                   "PWANI", "RUKWA", "ZIWA"};
        QVERIFY(waitUntil([&] { return comboItems(u.scope()) == expected; }));
        QCOMPARE(u.scope()->currentText(), QStringLiteral("KASKAZINI")); // still an option
        QCOMPARE(u.servers.primary.requestsTo(QStringLiteral("fetch_members.php")).value(0).rawQuery, QStringLiteral("stats_only=1"));
        // The access dialog offers the same options.
        QVERIFY(waitUntil([&] { return u.cards(QStringLiteral("userRoleCard")).size() == 4; }));
        u.cards(QStringLiteral("userRoleCard")).value(3)->findChild<QToolButton*>(QStringLiteral("editAccessButton"))->click();
        QVERIFY(u.waitForOverlay("editAccessDialog"));
        auto* scopeBox = u.find<QComboBox>(QStringLiteral("zone_scopeField"), u.overlay("editAccessDialog"));
        QCOMPARE(comboItems(scopeBox), expected);
        QCOMPARE(scopeBox->currentText(), QStringLiteral("PWANI"));
    }

    // The report hub opens the screen for a holder of user_mgmt, as the dashboard's catalogue does.
    void reportHubOpensTheScreen()
    {
        UserScreen u;
        u.serveAccounts();
        // The role is a plain "user", so it is the user_mgmt key in the permissions that makes the
        // hub offer this card.
        auto* hub = new ComprehensiveReportPage(Json{{"id", 3}, {"name", "Neema"}, {"role", "user"},
                                                     {"permissions", "reports_comprehensive,user_mgmt"}});
        u.nav.push(hub);
        auto* card = hub->findChild<QAbstractButton*>(QStringLiteral("hubCardUserManagementPage"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton);
        // There is no wait between the click and this check: the hub has to push the screen at
        // once. The request after it shows that the screen loads its accounts without help from
        // the hub.
        QVERIFY(qobject_cast<UserManagementPage*>(u.nav.currentPage()));
        QVERIFY(u.servers.primary.waitForRequestsTo(kUsers, 1));
    }

    void textsFollowTheLanguage()
    {
        UserScreen u;
        u.serveAccounts();
        QVERIFY(u.openAndWait());
        // The language changes while the screen is open. Texts set once on creation would stay in
        // Swahili, and that includes those on the account cards, which is why a role button is
        // checked at the end.
        LocaleProvider::instance().setLocale(QLocale(QLocale::English));
        QCOMPARE(u.page->appBar()->title(), QStringLiteral("User Management"));
        QCOMPARE(u.tabs()->tabText(0), QStringLiteral("Register"));
        QCOMPARE(u.tabs()->tabText(2), QStringLiteral("Roles"));
        QCOMPARE(u.find<QLabel>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Full Name"));
        QCOMPARE(u.registerButton()->text(), QStringLiteral("Register"));
        QCOMPARE(u.search()->placeholderText(), QStringLiteral("Search user..."));
        auto* chip = u.cards(QStringLiteral("userRoleCard"))[0]->findChild<QToolButton*>(QStringLiteral("changeRoleButton"));
        QCOMPARE(chip->text(), QStringLiteral("Change"));
    }
};

// As the test class is declared in this .cpp file, the moc include below has to stay with it; it
// supplies the meta-object through which Qt Test finds the private slots.
KELMO_TEST(TestUserManagement)
#include "tst_user_management.moc"
