// Every screen that posts one body to one address, used as a user would, against a server that
// (a) reads the body and drops the connection: the outcome is unknown, so the screen says in
//     one sentence that the record may have arrived and what to check, never the socket's own
//     text, and nothing is queued to be sent again;
// (b) answers 2xx with a PHP warning printed before its JSON: the script ran, so the screen
//     neither shows a failure nor queues the body, and says plainly what is known;
// (c) refuses with a text of its own under an error status: that text is shown.
// Each case counts the posts that reached the server, also after a replay of the queue.
#include "admin/app_update_admin_page.h"
#include "admin/system_settings_admin_page.h"
#include "admin/database_backup_page.h"
#include "admin/database_rows_view.h"
#include "asset_entry/asset_entry_fixture.h"
#include "branches/branch_record.h"
#include "branches/offerings_page.h"
#include "branches/taarifa_za_tawi.h"
#include "branches/wajumbe_mkutano_mkuu_page.h"
#include "branches_offerings/branch_fixture.h"
#include "core/offline_sync_service.h"
#include "core/submissions_in_flight.h"
#include "core_shell/close_cases.h"
#include "hr/hr_fixture.h"
#include "members/edit_member_page.h"
#include "members/verification_page.h"
#include "members_report/report_fixture.h"
#include "platform/key_value_store.h"
#include "support/debug_log.h"
#include "support/fake_vision.h"
#include "support/pushed_page.h"
#include "support/screen_window.h"
#include "support/test_registry.h"

#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QStackedWidget>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

// Lets a FakeReply travel in a QVariant, which the "reply" column of the called-off close test
// needs for addColumn and QFETCH. The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// What a PHP script with display_errors on sends when it warns before its JSON.
FakeReply warnedBeforeJson(const QByteArray& json = R"({"success":true,"message":"Imehifadhiwa"})")
{
    // Status and content type promise JSON, but the body starts with HTML. The JSON at its end
    // reports success, yet the body as a whole does not parse, which is exactly the case the
    // screens must tell apart from a failure.
    return FakeReply::text("<br />\n<b>Warning</b>:  Undefined array key \"x\" in <b>/var/www/html/save.php</b> on line <b>4</b><br />\n"
                               + json,
                           200, "application/json");
}

// One value for each row of screens(). The value goes through the test table as an int and is cast
// back before use() picks the driver. Edit and delete of a member share one driver, and so do the
// two HR cases.
enum class Screen {
    Offering,
    Delegate,
    BranchForm,
    AssetEntry,
    MemberEdit,
    MemberDelete,
    MemberStatus,
    HrAddStaff,
    HrDelete,
    Settings,
    UpdateRecord,
    RowEdit,
    Verification,
};

// What the user saw and what reached the server.
struct Seen {
    // The text of the last message shown; it stays empty when the screen showed none.
    QString message;
    SnackBar::Kind kind = SnackBar::Kind::Default;
    // Starts at -1, which no count can give: a driver that returns early leaves it there, and the
    // comparison with 1 fails instead of passing by accident.
    int posts = -1;        // posts of the body, after the queue's replay
    // Starts at 99 for the same reason, since the tests expect 0.
    size_t queued = 99;    // entries left in the queue
    QStringList log;       // the debug lines written meanwhile
};

// Reads the queue from the key-value store, not from the service, so it shows what was really
// written down. A missing key and an empty text both count as an empty queue.
Json queueNow()
{
    const auto text = KeyValueStore::instance().getString(QString::fromLatin1(OfflineSyncService::kStoreKey));
    return text && !text->isEmpty() ? json::parse(*text) : Json::array();
}

// The end of every driver: the queue is replayed (the server still answers as scripted), then
// the posts are counted.
template <typename Messages>
void finish(Seen& seen, FakeServer& server, const QString& script, const Messages& messages)
{
    // The replay has to come before the counting. A body that was wrongly queued is posted again
    // here, so the count rises to 2; counted earlier, it would still be 1 and the mistake would be
    // seen only in the queue.
    runTask(OfflineSyncService::instance().syncPending());
    seen.posts = server.countTo(script);
    seen.queued = queueNow().size();
    // The last message is the one compared, and it is read after the replay, so a message caused
    // by the replay would replace the screen's own. Without any message the defaults of Seen stay.
    if (!messages.isEmpty()) {
        seen.message = messages.last().text;
        seen.kind = messages.last().kind;
    }
}

Seen offering(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    BranchWindow s;
    // The routes are set before the page opens, so whatever it asks for while opening already has
    // its answer.
    s.servers.primary.route(QStringLiteral("pata_matawi.php"), FakeReply::json(Json::array({"NYIBUKO"})));
    s.servers.primary.route(QStringLiteral("hifadhi_sadaka.php"), reply);
    s.open<OfferingsPage>();
    // QVERIFY leaves its function with a plain return, which does not compile in a function that
    // returns Seen; the lambda gives it a void function to leave. A failure is therefore recorded,
    // but the driver itself goes on to the next line. The date is the day before the "today" that
    // init() sets.
    [&] { QVERIFY(s.pickDate(QStringLiteral("dateField"), QDate(2026, 12, 14))); }();
    s.type(QStringLiteral("branchField"), QStringLiteral("NYIBUKO"));
    s.choose(QStringLiteral("serviceField"), QStringLiteral("Kusanyiko"));
    s.type(QStringLiteral("amountField"), QStringLiteral("5000"));
    s.press(QStringLiteral("submitButton"));
    [&] { QVERIFY(s.waitForMessages(1)); }();
    // The message can appear while the progress cover is still up. Waiting for the cover to go
    // makes sure the screen has finished with the send before the queue is replayed.
    [&] { QVERIFY(waitUntil([&] { return !s.nav->isProgressCoverShown(); })); }();
    finish(seen, s.servers.primary, QStringLiteral("hifadhi_sadaka.php"), s.messages);
    seen.log = log.lines;
    return seen;
}

Seen delegate(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    ScreenWindow s;
    s.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), FakeReply::json(Json::array({Json{{"jina_tawi", "ILOMBA"}}})));
    s.servers.primary.route(QStringLiteral("sajili_wajumbe_mkutano.php"), reply);
    s.open<WajumbeMkutanoMkuuPage>();
    [&] { QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 1)); }();
    // The request having reached the server is not enough: the refresh button becomes enabled
    // again only after the screen has dealt with the answer, and the list opened below needs the
    // branch from it.
    [&] { QVERIFY(waitUntil([&] { return s.find<QAbstractButton>(QStringLiteral("faraghaRefreshButton"))->isEnabled(); })); }();
    s.type(QStringLiteral("majinaField"), QStringLiteral("Yohana Petro"));
    s.choose(QStringLiteral("kandaField"), QStringLiteral("MBEYA"));
    QTest::mouseClick(s.find(QStringLiteral("faraghaField")), Qt::LeftButton);
    QListWidget* list = nullptr;
    [&] { QVERIFY(waitUntil([&] { return (list = s.find<QListWidget>(QStringLiteral("faraghaList"))) && list->isVisible(); })); }();
    // The failed check above left only its lambda, so the null pointer has to be caught here. The
    // untouched Seen then fails the caller's comparisons.
    if (!list)
        return seen;
    // The signal is emitted directly with the matching item, so the choice does not depend on
    // where the list has drawn it.
    list->itemClicked(list->findItems(QStringLiteral("ILOMBA"), Qt::MatchExactly).value(0));
    // The form is sent only after the choice has arrived in the field; otherwise the submit could
    // run with no branch chosen.
    [&] { QVERIFY(waitUntil([&] { return s.text(QStringLiteral("faraghaFieldText")) == QLatin1String("ILOMBA"); })); }();
    s.choose(QStringLiteral("nafasiField"), QStringLiteral("KUHANI"));
    s.press(QStringLiteral("submitButton"));
    [&] { QVERIFY(s.waitForMessages(1)); }();
    finish(seen, s.servers.primary, QStringLiteral("sajili_wajumbe_mkutano.php"), s.messages);
    seen.log = log.lines;
    return seen;
}

// Every field of the branch form filled with a valid value.
void fillBranchForm(ScreenWindow& s)
{
    // Typed in small letters on purpose of no check here, but the field turns it into capitals:
    // the dropped-connection test at the end reads back "NYIBUKO".
    s.type(QStringLiteral("jinaTawiField"), QStringLiteral("nyibuko"));
    s.choose(QStringLiteral("mkoaField"), QStringLiteral("MBEYA"));
    // The first district is taken from what the field offers once the region is set, so the helper
    // does not depend on a particular district name.
    s.choose(QStringLiteral("wilayaField"), s.items(QStringLiteral("wilayaField")).value(0));
    for (const char* field : {"kataField", "mtaaField", "alamaKaribuField", "nambaKitaluField", "nambaKiwanjaField", "nambaNyumbaField"})
        s.type(QString::fromLatin1(field), QStringLiteral("a1"));
    s.type(QStringLiteral("mwakaKuanzaField"), QStringLiteral("2001"));
    s.choose(QStringLiteral("umilikiField"), QStringLiteral("Tumepanga"));
    s.type(QStringLiteral("waliotubuField"), QStringLiteral("25"));
    s.choose(QStringLiteral("msimamiziField"), QStringLiteral("KUHANI"));
    s.type(QStringLiteral("jinaKuhaniField"), QStringLiteral("yohana"));
    s.type(QStringLiteral("nambaKuhaniField"), QStringLiteral("0754123456"));
    s.choose(QStringLiteral("kandaField"), QStringLiteral("MBEYA"));
    s.type(QStringLiteral("kandaNdogoField"), QStringLiteral("iyunga"));
}

// Runs the form in a plain ScreenWindow. The two close tests at the end fill it with the same
// helper but host it in a main window, so a new required field has to be added only in
// fillBranchForm.
Seen branchForm(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    ScreenWindow s;
    s.servers.primary.route(QStringLiteral("hifadhi_tawi.php"), reply);
    s.open<TaarifaZaTawiPage>();
    fillBranchForm(s);
    s.press(QStringLiteral("submitButton"));
    [&] { QVERIFY(s.waitForMessages(1)); }();
    [&] { QVERIFY(waitUntil([&] { return !s.nav->isProgressCoverShown(); })); }();
    finish(seen, s.servers.primary, QStringLiteral("hifadhi_tawi.php"), s.messages);
    seen.log = log.lines;
    return seen;
}

Seen assetEntry(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    asset_test::AssetWindow s(asset_entry::Level::Tawi);
    // The script's name comes from the fixture for the route and for the count alike, so both
    // follow the level the window was made with.
    s.servers.primary.route(s.script(), reply);
    s.setModes("Hakuna", "Hakuna", "Moja");
    s.fillLivestock();
    // The fixture's submit() reports success itself, and there is no separate wait for a message
    // here. If no message came, finish() leaves the text empty and the caller's comparison fails.
    [&] { QVERIFY(s.submit()); }();
    finish(seen, s.servers.primary, s.script(), s.messages);
    seen.log = log.lines;
    return seen;
}

// The same record serves the edit page, which gets it directly, and the report, which gets it as
// the only row of its page reply.
Json someMember()
{
    return Json{{"id", 42}, {"firstname", "Asha"}, {"lastname", "Kimaro"}, {"region", "MBEYA"}, {"district", "MBEYA JIJI"},
                {"spiritual_status", "Yupo Hai"}};
}

Seen memberEdit(const FakeReply& reply, bool remove, testing_support::DebugLog& log)
{
    Seen seen;
    ScreenWindow s;
    // One flag decides the script and the button together. The name is kept in a variable because
    // the route and the final count must speak of the same script.
    const QString script = remove ? QStringLiteral("delete_member.php") : QStringLiteral("update_member.php");
    s.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), FakeReply::json(Json::array()));
    s.servers.primary.route(script, reply);
    s.nav->push(new QWidget()); // the report below
    s.open<EditMemberPage>(someMember(), qint64(9), true);
    [&] { QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 1)); }();
    if (remove) {
        s.press(QStringLiteral("deleteMemberButton"));
        [&] { QVERIFY(waitUntil([&] { return s.nav->topOverlay() && s.nav->topOverlay()->objectName() == QLatin1String("confirmDialog"); })); }();
        // If the dialog or its button is missing, nothing is clicked. No request goes out then,
        // and the wait for a message below reports the failure.
        if (auto* top = s.nav->topOverlay())
            if (auto* yes = top->findChild<QAbstractButton*>(QStringLiteral("confirmYes")))
                yes->click();
    } else {
        s.press(QStringLiteral("saveChangesButton"));
    }
    [&] { QVERIFY(s.waitForMessages(1)); }();
    finish(seen, s.servers.primary, script, s.messages);
    seen.log = log.lines;
    return seen;
}

Seen memberStatus(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    report_testing::Fixture f;
    QList<ShownMessage> messages;
    // This fixture is used without a message list of its own, so the navigator's messages are
    // recorded here, before the page opens, and none can be missed.
    testing_support::recordMessages(&f.navigator, messages);
    const Json row = someMember();
    f.statsReply = FakeReply::json(report_testing::stats(1));
    // The row is captured by value because the fixture keeps the function and calls it later, when
    // the page asks for its members.
    f.pageReply = [row](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({row})}}); };
    f.servers.primary.route(QStringLiteral("update_spiritual.php"), reply);
    f.open(report_testing::user(1, QStringLiteral("admin")));
    QWidget* card = f.find<QWidget>(QStringLiteral("memberCard"));
    [&] { QVERIFY(card); }();
    if (!card)
        return seen;
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    QWidget* sheet = nullptr;
    // Searches all overlays, not just the top one, for the member's sheet. The pointer is reused
    // after the lambda, so it is declared outside and checked for null again below.
    [&] {
        QVERIFY(waitUntil([&] {
            for (QWidget* w : f.navigator.overlays())
                if (w->objectName() == QLatin1String("memberSheet"))
                    sheet = w;
            return sheet != nullptr;
        }));
    }();
    if (!sheet)
        return seen;
    QTest::mouseClick(sheet->findChild<QToolButton*>(QStringLiteral("editSpiritualButton")), Qt::LeftButton);
    [&] { QVERIFY(waitUntil([&] { return f.navigator.topOverlay() && f.navigator.topOverlay()->objectName() == QLatin1String("spiritualDialog"); })); }();
    // The dialog is saved as it opened, with no other status chosen: the post itself is what
    // matters here, not the value in it.
    QTest::mouseClick(f.navigator.topOverlay()->findChild<QPushButton*>(QStringLiteral("spiritualSave")), Qt::LeftButton);
    [&] { QVERIFY(testing_support::waitForMessages(messages, 1)); }();
    finish(seen, f.servers.primary, QStringLiteral("update_spiritual.php"), messages);
    seen.log = log.lines;
    return seen;
}

Seen hr(const FakeReply& reply, bool remove, testing_support::DebugLog& log)
{
    Seen seen;
    hr_testing::Fixture f;
    QList<ShownMessage> messages;
    testing_support::recordMessages(&f.navigator, messages);
    const QString script = remove ? QStringLiteral("delete_hr_training.php") : QStringLiteral("add_hr_employee.php");
    f.replies.insert(script, reply);
    // The delete case needs a row to press on, so the training list is filled before the page
    // opens. The add case needs none and types a new employee instead.
    if (remove)
        f.setRows(QStringLiteral("training"), Json::array({Json{{"id", 5}, {"training_plan", "Uongozi"}}}));
    f.open();
    if (remove) {
        // Deleting takes two presses: the row's action only opens the confirmation, and its yes
        // button sends the request.
        f.pressAction(QStringLiteral("training"), 0, hr::RowAction::Delete);
        f.pressInOverlay(QStringLiteral("hrConfirmDeleteDialog"), QStringLiteral("hrConfirmYes"));
    } else {
        f.go(QStringLiteral("employees"));
        f.type(QStringLiteral("employees"), QStringLiteral("fullName"), QStringLiteral("Asha Komba"));
        f.type(QStringLiteral("employees"), QStringLiteral("phone"), QStringLiteral("0754"));
        f.type(QStringLiteral("employees"), QStringLiteral("role"), QStringLiteral("Katibu"));
        f.type(QStringLiteral("employees"), QStringLiteral("station"), QStringLiteral("Dodoma"));
        f.type(QStringLiteral("employees"), QStringLiteral("gender"), QStringLiteral("Ke"));
        f.pressAdd(QStringLiteral("employees"));
    }
    [&] { QVERIFY(testing_support::waitForMessages(messages, 1)); }();
    // The message may come before the page has finished its other requests. The fixture is brought
    // to rest first, so the replay and the count do not run in the middle of them.
    f.waitIdle();
    finish(seen, f.servers.primary, script, messages);
    seen.log = log.lines;
    return seen;
}

Seen settings(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    PushedPage<SystemSettingsAdminPage> s({900, 1000});
    s.servers.primary.route(QStringLiteral("get_system_settings.php"), FakeReply::json(Json{{"success", true}, {"data", {{"app_title", "KELMO"}}}}));
    s.servers.primary.route(QStringLiteral("set_system_settings.php"), reply);
    s.open();
    // The stack leaves index 0 when the settings have been dealt with. Saving earlier would act on
    // a page that has not been filled yet.
    [&] { QVERIFY(waitUntil([&] { return s.find<QStackedWidget>(QStringLiteral("settingsStack"))->currentIndex() != 0; })); }();
    // Nothing is edited first: the settings are posted back as they were loaded.
    s.find<QPushButton>(QStringLiteral("saveSettingsButton"))->click();
    [&] { QVERIFY(s.waitForMessages(1)); }();
    finish(seen, s.servers.primary, QStringLiteral("set_system_settings.php"), s.messages);
    seen.log = log.lines;
    return seen;
}

Seen updateRecord(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    PushedPage<AppUpdateAdminPage> s({900, 1000});
    s.servers.primary.route(QStringLiteral("get_app_updates.php"), FakeReply::json(Json{{"data", Json::array()}}));
    s.servers.primary.route(QStringLiteral("set_app_update.php"), reply);
    s.open();
    // The loading marker has to be gone before the fields are filled, so the answer to the first
    // request cannot disturb what is typed.
    [&] { QVERIFY(waitUntil([&] { return !s.page->findChild<QWidget*>(QStringLiteral("updatesLoading")); })); }();
    s.line(QStringLiteral("latest_version"))->setText(QStringLiteral("1.0.3"));
    s.line(QStringLiteral("android_url"))->setText(QStringLiteral("https://dl.example/app.apk"));
    s.line(QStringLiteral("windows_url"))->setText(QStringLiteral("https://dl.example/setup.exe"));
    s.find<QPushButton>(QStringLiteral("saveUpdateButton"))->click();
    [&] { QVERIFY(s.waitForMessages(1)); }();
    // The same marker is waited for once more after the message, so a reload started by the save
    // has ended before the queue is replayed.
    [&] { QVERIFY(waitUntil([&] { return !s.page->findChild<QWidget*>(QStringLiteral("updatesLoading")); })); }();
    finish(seen, s.servers.primary, QStringLiteral("set_app_update.php"), s.messages);
    seen.log = log.lines;
    return seen;
}

Seen rowEdit(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    PushedPage<DatabaseBackupPage> s({1100, 900});
    s.servers.primary.route(QStringLiteral("db_list_tables.php"), FakeReply::json(Json{{"success", true}, {"tables", {"bidhaa"}}}));
    // The single row has "code" as its primary key, a text and not a number, so the edit is also
    // tried on a table without a numeric id.
    s.servers.primary.route(QStringLiteral("db_get_table_rows.php"),
                            FakeReply::json(Json{{"success", true}, {"table", "bidhaa"}, {"columns", {"code", "jina"}},
                                                 {"rows", Json::array({Json{{"code", "BIB-002"}, {"jina", "Biblia"}}})},
                                                 {"total", 1}, {"offset", 0}, {"primary_key", "code"}}));
    s.servers.primary.route(QStringLiteral("db_update_row.php"), reply);
    // This page is built with a user record, so it is created and pushed by hand instead of
    // through the fixture's open().
    s.page = new DatabaseBackupPage(Json{{"id", 7}, {"name", "Amina"}, {"role", "admin"}, {"permissions", ""}});
    s.nav.push(s.page);
    auto* view = s.find<DatabaseRowsView>(QStringLiteral("rowsTable"));
    [&] { QVERIFY(waitUntil([&] { return view->rowsModel()->rowCount() > 0; })); }();
    const QModelIndex index = view->rowsModel()->index(0, view->rowsModel()->actionsColumn());
    // visualRect gives a usable place for the click only when the cell is in view, so the actions
    // column is scrolled to first.
    view->scrollTo(index);
    // The row's buttons are drawn by a delegate and are not widgets that could be found by name.
    // The click therefore goes to the viewport, at the centre of the rectangle the delegate
    // computes for its Edit button.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      DatabaseRowActionsDelegate::buttonRect(view->visualRect(index), DatabaseRowActionsDelegate::Edit).center());
    [&] { QVERIFY(s.waitForOverlay("editRowDialog")); }();
    QWidget* dialog = s.overlay("editRowDialog");
    if (!dialog)
        return seen;
    const auto fields = dialog->findChildren<QLineEdit*>(QStringLiteral("editRowField"));
    if (!fields.isEmpty())
        fields.first()->setText(QStringLiteral("Biblia (picha)"));
    // Taken before the save, so that any higher count later means the rows were read again. The
    // wait for that reload is not verified: where none comes, the driver goes on after 2000 ms.
    const int reads = s.servers.primary.countTo(QStringLiteral("db_get_table_rows.php"));
    dialog->findChild<QPushButton*>(QStringLiteral("saveEditButton"))->click();
    [&] { QVERIFY(s.waitForMessages(1)); }();
    // A change that may have been made reloads the rows, as an accepted one does.
    waitUntil([&] { return s.servers.primary.countTo(QStringLiteral("db_get_table_rows.php")) > reads; }, 2000);
    finish(seen, s.servers.primary, QStringLiteral("db_update_row.php"), s.messages);
    seen.log = log.lines;
    return seen;
}

// The face check: its answer is shown in a result dialog, not a transient message.
Seen verification(const FakeReply& reply, testing_support::DebugLog& log)
{
    Seen seen;
    // Locals are destroyed in reverse order. Servers and vision are declared before the navigator,
    // so they are still there while the navigator takes the page down.
    testing_support::TwoServers servers;
    FakeVision vision;
    Navigator navigator;
    navigator.resize(900, 800);
    navigator.show();
    navigator.push(new QWidget());
    QTemporaryDir modelDir;
    const QString model = modelDir.filePath(QStringLiteral("model.tflite"));
    QFile file(model);
    file.open(QIODevice::WriteOnly);
    // The length is given because the text contains zero bytes. The 17 bytes are the 16 characters
    // of the literal and its closing zero.
    file.write(QByteArray("\x1c\0\0\0TFL3 a model", 17));
    file.close();
    VerificationPage::setModelPathForTesting(model);
    // The path is a static setting of the page. The guard clears it on leaving the function,
    // before the temporary directory is deleted, so the next case does not start with a path to a
    // file that is gone.
    auto restore = qScopeGuard([] { VerificationPage::setModelPathForTesting(std::nullopt); });
    servers.primary.route(QStringLiteral("match_face.php"), reply);
    auto* page = new VerificationPage(Json{{"id", 42}, {"firstname", "NEEMA"}, {"lastname", "MREMA"}});
    navigator.push(page);
    auto* stack = navigator.findChild<QStackedWidget*>(QStringLiteral("previewStack"));
    [&] { QVERIFY(waitUntil([&] { return stack->currentIndex() == 1; })); }();
    auto* button = navigator.findChild<QPushButton*>(QStringLiteral("startVerificationButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Gives the result dialog only while it is the top overlay, and null otherwise. It is called
    // afresh each time, so no pointer to a closed dialog is kept.
    auto dialog = [&]() -> QWidget* {
        QWidget* top = navigator.topOverlay();
        return top && top->objectName() == QLatin1String("verificationResultDialog") ? top : nullptr;
    };
    // Both conditions must hold at once: the dialog is up and the button is free again, which
    // means the check has ended. The limit is 8 seconds because capture, model and request all run
    // before the answer.
    [&] { QVERIFY(waitUntil([&] { return button->isEnabled() && dialog(); }, 8000)); }();
    if (QWidget* d = dialog()) {
        seen.message = d->findChild<QLabel*>(QStringLiteral("dialogText"))->text();
        // A dialog has no message kind, so a neutral one is set by hand. It passes the "not Error"
        // and "not Success" checks, and the dropped-connection test makes an exception for this
        // screen.
        seen.kind = SnackBar::Kind::Info;
    }
    // The same steps as in finish(), in the same order, written out because there is no message
    // list to hand over.
    runTask(OfflineSyncService::instance().syncPending());
    seen.posts = servers.primary.countTo(QStringLiteral("match_face.php"));
    seen.queued = queueNow().size();
    seen.log = log.lines;
    return seen;
}

Seen use(Screen screen, const FakeReply& reply)
{
    // Created before the driver runs, so it sees every line from the opening of the screen on.
    // Each driver copies the lines into its Seen before this object goes away.
    testing_support::DebugLog log;
    switch (screen) {
    case Screen::Offering:
        return offering(reply, log);
    case Screen::Delegate:
        return delegate(reply, log);
    case Screen::BranchForm:
        return branchForm(reply, log);
    case Screen::AssetEntry:
        return assetEntry(reply, log);
    case Screen::MemberEdit:
        return memberEdit(reply, false, log);
    case Screen::MemberDelete:
        return memberEdit(reply, true, log);
    case Screen::MemberStatus:
        return memberStatus(reply, log);
    case Screen::HrAddStaff:
        return hr(reply, false, log);
    case Screen::HrDelete:
        return hr(reply, true, log);
    case Screen::Settings:
        return settings(reply, log);
    case Screen::UpdateRecord:
        return updateRecord(reply, log);
    case Screen::RowEdit:
        return rowEdit(reply, log);
    case Screen::Verification:
        return verification(reply, log);
    }
    // Reached only when the int from the table names no screen. The default Seen it returns fails
    // the comparisons.
    return {};
}

// One row of expectations per screen. Each of the three table tests takes one of the text columns,
// so adding a screen means one row here, one enum value and one case in use().
struct Texts {
    const char* name;
    Screen screen;
    QString unknown;   // the record may have arrived
    QString done;      // answered 2xx, its answer unreadable
    QString refused;   // the server's own refusal "Rekodi ipo tayari", status 500
};

QList<Texts> screens()
{
    // The refusal test sends this same text as the server's message. The two have to stay equal,
    // or every expected refusal is wrong.
    const QString own = QStringLiteral("Rekodi ipo tayari");
    // The order matters in one place: the last test takes the branch form's text by position, at
    // index 2. A row put in before it would move that index.
    return {
        {"offering", Screen::Offering,
         "Hatukupata jibu kamili la server: huenda sadaka hii tayari imehifadhiwa. Angalia jumla ya sadaka kwenye dashboard kabla ya kuwasilisha tena.",
         "Sadaka imefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia jumla ya sadaka kwenye dashboard kabla ya kuwasilisha tena.",
         "Kosa: Exception: " + own},
        {"delegate", Screen::Delegate,
         "Hatukupata jibu kamili la server: huenda mjumbe huyu tayari amesajiliwa. Angalia orodha ya wajumbe kabla ya kusajili tena.",
         "Mjumbe amefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia orodha ya wajumbe kabla ya kusajili tena.",
         own},
        {"branch form", Screen::BranchForm,
         "Hatukupata jibu kamili la server: huenda taarifa za tawi hili tayari zimehifadhiwa. Angalia ripoti ya matawi kabla ya kuwasilisha tena.",
         "Taarifa za tawi zimefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia ripoti ya matawi kabla ya kuwasilisha tena.",
         "Kosa: " + own},
        {"asset entry", Screen::AssetEntry,
         "Hatukupata jibu kamili la server: huenda taarifa hizi za mali tayari zimehifadhiwa. Angalia ripoti ya mali kabla ya kutuma tena.",
         "Taarifa za mali zimefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia ripoti ya mali kabla ya kutuma tena.",
         own + ". Taarifa zimehifadhiwa na zitatumwa auto."},
        {"member edit", Screen::MemberEdit,
         "Hatukupata jibu kamili la server: huenda mabadiliko haya tayari yamehifadhiwa. Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena.",
         "Mabadiliko yamefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena.",
         own},
        {"member delete", Screen::MemberDelete,
         "Hatukupata jibu kamili la server: huenda mwanajumuiya huyu tayari amefutwa. Angalia orodha kuona kama bado yupo kabla ya kufuta tena.",
         "Ombi la kufuta limefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia orodha kuona kama bado yupo kabla ya kufuta tena.",
         own},
        {"member status", Screen::MemberStatus,
         "Hatukupata jibu kamili la server: huenda hali ya kiroho tayari imehifadhiwa. Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena.",
         // A 200 that does not say `"success": false` is a save.
         "Imehifadhiwa!",
         "Imeshindwa kuhifadhi! " + own},
        {"HR add staff", Screen::HrAddStaff,
         "Hatukupata jibu kamili la server: huenda rekodi hii tayari imehifadhiwa. Angalia orodha kabla ya kujaribu tena.",
         "Rekodi imefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia orodha kabla ya kujaribu tena.",
         "Imeshindikana kuhifadhi: Exception: " + own},
        {"HR delete", Screen::HrDelete,
         "Hatukupata jibu kamili la server: huenda rekodi hii tayari imehifadhiwa. Angalia orodha kabla ya kujaribu tena.",
         "Rekodi imefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia orodha kabla ya kujaribu tena.",
         "Imeshindikana kuhifadhi: Exception: " + own},
        {"system settings", Screen::Settings,
         "Hatukupata jibu kamili la server: huenda settings hizi tayari zimehifadhiwa. Fungua ukurasa huu upya kuona kabla ya kuhifadhi tena.",
         "Settings zimefika kwenye server, lakini jibu lake halikuweza kusomwa. Fungua ukurasa huu upya kuona kabla ya kuhifadhi tena.",
         "Kosa: Exception: " + own},
        {"update record", Screen::UpdateRecord,
         "Hatukupata jibu kamili la server: huenda update hii tayari imehifadhiwa. Angalia orodha ya updates kabla ya kuhifadhi tena.",
         "Update imefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia orodha ya updates kabla ya kuhifadhi tena.",
         "Kosa: Exception: " + own},
        {"table row edit", Screen::RowEdit,
         "Hatukupata jibu kamili la server: huenda mabadiliko ya row hii tayari yamefanyika. Angalia rows kabla ya kujaribu tena.",
         "Ombi limefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia rows kabla ya kujaribu tena.",
         own},
        {"face check", Screen::Verification,
         "Hatukupata jibu kamili la server: uhakiki haukukamilika. Jaribu tena.",
         // A match keeps nothing: an answer that cannot be read is a failed check.
         "Kosa la kiufundi: Jibu la server halikuweza kusomwa.",
         "Kosa la server: " + own},
    };
}

} // namespace

// The three table tests share one pattern: the _data slot turns a text column of screens() into
// rows, and the test runs use() with one scripted reply and compares the Seen it gets back. The
// two branch form tests at the end work without use(), because they have to act while the main
// window is closing.
class OneAddressSendsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt runs this before each row, not just once per test, so every screen starts with an empty
    // queue and a fresh state. The fixed day keeps the offering's date, 14 December 2026, one day
    // in the past whenever the test is run.
    void init()
    {
        testing_support::resetApplicationState();
        ContributionLedger::setTodayForTesting(QDate(2026, 12, 15));
    }
    // Takes back the fixed day and puts both timeouts to their defaults. These are static settings
    // that would otherwise last into the tests that follow.
    void cleanup()
    {
        ContributionLedger::setTodayForTesting(std::nullopt);
        branch_record::resetRequestTimeout();
        AssetEntryForm::resetReplyTimeout();
    }

    void readAndDropped_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("message");
        // The screen goes into the table as an int, because only FakeReply is declared as a
        // metatype here.
        for (const Texts& t : screens())
            QTest::newRow(t.name) << int(t.screen) << t.unknown;
    }
    // The server read the body and dropped the connection: the record may be there. One
    // sentence says so (no socket text), the detail goes to the log, nothing is queued, and
    // nothing is sent again.
    void readAndDropped()
    {
        QFETCH(int, screen);
        QFETCH(QString, message);
        const Seen seen = use(Screen(screen), FakeReply::drop());
        QCOMPARE(seen.message, message);
        // The face check is let through because its driver sets the kind to Info itself.
        QVERIFY(seen.kind == SnackBar::Kind::Error || Screen(screen) == Screen::Verification);
        // Exactly one: 0 would mean that the body never reached the server, 2 that the screen or
        // the replay sent it again.
        QCOMPARE(seen.posts, 1);
        QCOMPARE(seen.queued, size_t(0));
        // The server's address is part of the socket's detail. Finding it in the log, while the
        // message equals the plain sentence, shows that the detail went to the log and not to the
        // user.
        QVERIFY2(std::any_of(seen.log.begin(), seen.log.end(), [](const QString& l) { return l.contains(QLatin1String("127.0.0.1")); }),
                 "the detail is written to the log");
    }

    void answeredWithAWarningBeforeTheJson_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("message");
        for (const Texts& t : screens())
            QTest::newRow(t.name) << int(t.screen) << t.done;
    }
    // Status 200 with the JSON after a PHP warning: the script ran. Not a failure, not queued,
    // one post, and the screen says what is known.
    void answeredWithAWarningBeforeTheJson()
    {
        QFETCH(int, screen);
        QFETCH(QString, message);
        const Seen seen = use(Screen(screen), warnedBeforeJson());
        QCOMPARE(seen.message, message);
        // Only Error is ruled out, because the screens differ: the member status counts this
        // answer as saved, while others say that it could not be read. The face check passes
        // through the Info its driver sets.
        QVERIFY(seen.kind != SnackBar::Kind::Error);
        QCOMPARE(seen.posts, 1);
        QCOMPARE(seen.queued, size_t(0));
    }

    void refusedWithItsOwnText_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("message");
        for (const Texts& t : screens())
            QTest::newRow(t.name) << int(t.screen) << t.refused;
    }
    // A refusal under an error status: the server's own text is shown.
    void refusedWithItsOwnText()
    {
        QFETCH(int, screen);
        QFETCH(QString, message);
        // The message here is the text that screens() builds its refusals from. Most screens put
        // words of their own before it, and the asset entry also adds some after it.
        const Seen seen = use(Screen(screen), FakeReply::json({{"success", false}, {"message", "Rekodi ipo tayari"}}, 500));
        QCOMPARE(seen.message, message);
        // Posts and queue are not compared here: the asset entry's expected text says that its
        // record is kept and will be sent later, so a replay may post it again.
        QVERIFY(seen.kind != SnackBar::Kind::Success);
    }

    // The branch form's record is sent while the main window closes; the send fails, so the
    // record stays queued; another screen's send then ends unkept and calls the close off. When
    // the window is back the form says that its record is kept and will be sent, and why it was
    // not taken (the queued text of the moment the window was hidden named no cause of its own).
    void theBranchFormAfterACalledOffClose_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");
        // The answer is held back so that it arrives after the closing has begun; an immediate one
        // would end the send before the window could be closed.
        const int later = close_cases::kReplyDelayMs;
        QTest::newRow("refused under status 500")
            << FakeReply::json({{"success", false}, {"message", "Hitilafu ya server"}}, 500).after(later)
            << "Server ilijibu kwa hitilafu (500): Hitilafu ya server. Taarifa za tawi zimehifadhiwa na zitatumwa auto baadaye.";
        // An HTML body is not repeated to the user, so this text names the status alone, while the
        // JSON refusal above also carries the server's message.
        QTest::newRow("an error page") << FakeReply::text("<html>Bad gateway</html>", 502).after(later)
                                       << "Server ilijibu kwa hitilafu (502). Taarifa za tawi zimehifadhiwa na zitatumwa auto baadaye.";
    }
    void theBranchFormAfterACalledOffClose()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        ScreenWindow s(ScreenWindow::Host::MainWindow);
        s.servers.primary.route(QStringLiteral("hifadhi_tawi.php"), reply);
        s.open<TaarifaZaTawiPage>();
        fillBranchForm(s);
        s.press(QStringLiteral("submitButton"));
        // Stands for the other screen's send. It is taken before the window closes, so one send is
        // still in flight after the form's own has ended and the close cannot complete yet.
        std::optional<SubmissionsInFlight::Token> other(std::in_place, QStringLiteral("Sadaka"));
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        // The count falls from 2 to 1 when the form's send is over, which leaves only the token
        // above. The window must still be hidden at that point.
        QVERIFY(waitUntil([&] { return SubmissionsInFlight::instance().count() == 1; }, 15000));
        QVERIFY(!s.mainWindow()->isVisible());
        // Messages may already have been shown while nobody could see them. With one such message,
        // the test waits for a second and checks the one at index 1, the first after the window's
        // return.
        const int whileHidden = int(s.messages.size());
        // Has to be called while the token is still held. Once the token is released no send is in
        // flight, and whether the window closes or comes back is decided then.
        SubmissionsInFlight::instance().keepWindowOpen();
        other.reset();
        QVERIFY(s.mainWindow()->isVisible());
        QVERIFY(s.waitForMessages(whileHidden + 1));
        QCOMPARE(s.messages.at(whileHidden).text, message);
        QCOMPARE(s.messages.at(whileHidden).kind, SnackBar::Kind::Warning);
        // The form is empty because its record is safe in the queue, which holds exactly that one
        // entry. Typing it again would make a second record.
        QCOMPARE(s.text(QStringLiteral("jinaTawiField")), QString());
        QCOMPARE(queueNow().size(), size_t(1));
    }

    // The server reads the record and drops the connection while the window closes: the record
    // may be there, so it is not queued to be sent again; the close is called off and the window
    // is back with the sentence and the form as typed.
    void theBranchFormDroppedWhileTheWindowCloses()
    {
        ScreenWindow s(ScreenWindow::Host::MainWindow);
        // The delay puts the dropped connection in the middle of the closing, as in the test
        // above.
        s.servers.primary.route(QStringLiteral("hifadhi_tawi.php"), FakeReply::drop().after(close_cases::kReplyDelayMs));
        s.open<TaarifaZaTawiPage>();
        fillBranchForm(s);
        s.press(QStringLiteral("submitButton"));
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        // The optional is checked first, because an empty one has no answer to read in the next
        // line.
        QVERIFY(keptOpen);
        QVERIFY(*keptOpen);
        QCOMPARE(s.lastMessage(), screens().at(2).unknown);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        // Unlike after a refusal, the form keeps what was typed: nothing was queued, so the form
        // holds the only copy on this side. The name was typed as "nyibuko" and stands in
        // capitals.
        QCOMPARE(s.text(QStringLiteral("jinaTawiField")), QStringLiteral("NYIBUKO"));
        QCOMPARE(close_cases::queueAtTheNextStart().size(), size_t(0));
        // One post in all: neither the closing nor the return of the window sent the record a
        // second time.
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 1);
    }
};

KELMO_TEST(OneAddressSendsTest)
#include "tst_one_address_sends.moc"
