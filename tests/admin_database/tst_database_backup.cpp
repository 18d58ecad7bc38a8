// The database tools screen: who may use which card, the requester id, and the backup
// download from the press of the button to the file on disk.
#include "database_screen.h"
#include "support/test_registry.h"

#include "platform/file_placement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <unistd.h>

using testing_support::waitUntil;

namespace {

const QString kBackupScript = QStringLiteral("backup_database.php");
const QString kListScript = QStringLiteral("db_list_tables.php");

// A default-constructed QByteArray is null and leaves the header out, while an empty but non-null
// one would still send it with no value. That is how the "no header" row further down differs from
// a row with a header that names no file.
FakeReply backupReply(const QByteArray& body, const QByteArray& disposition = "attachment; filename=\"kelmo_2026.sql\"")
{
    FakeReply r = FakeReply::text(body, 200, "application/sql");
    if (!disposition.isNull())
        r.headers.append({"Content-Disposition", disposition});
    return r;
}

// True only for exactly owner read and write: mode 0600 passes, 0640 fails on the group's read bit
// and 0700 on the owner's execute bit. A missing file has no permissions to report and fails as
// well.
bool privateMode(const QString& path)
{
    const QFileDevice::Permissions p = QFile::permissions(path);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::ExeOwner;
    return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}

// The marker text keeps a file that cannot be opened apart from an empty one, and shows up in the
// failure output of a QCOMPARE.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY needs a function that returns void, and when it fails it leaves this helper only: the
// calling test is marked as failed but runs on. The file is flushed and closed when `f` goes out
// of scope, so the bytes are in place on return.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Looks at the shared temporary folder, where files of other runs may lie, so the tests compare a
// list taken before the download with one taken after it instead of expecting none. Entries come
// sorted by name, which makes two lists directly comparable.
QStringList spoolFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("kelmo_backup_*.part")}, QDir::Files | QDir::Hidden);
}

// A disk whose flushes take as long as the test says: each waits for a release (bounded, so a
// flush made on the window's thread holds the test only for a while) and notes its thread.
struct SlowDisk {
    // Starts with no permits, so the first flush blocks until the test releases some or the wait
    // runs out.
    QSemaphore releases;
    // The counters and the flag are atomic because the hook may run on another thread while the
    // test reads or sets them.
    std::atomic<int> entered{0};
    std::atomic<int> onWindowThread{0};
    std::atomic<bool> fails{false};
    // Taken at construction, so the object must be created on the window's thread, which is the
    // one that runs the tests. It is set before the constructor's body installs the hook that
    // compares against it.
    QThread* const window = QThread::currentThread();

    explicit SlowDisk()
    {
        // The order matters: `entered` goes up before the wait, so a test that sees it above zero
        // knows a flush is being held. The result of tryAcquire is ignored, so after 2000 ms the
        // flush goes on without a permit. `fails` is read only after the wait, and when it is set
        // the hook returns false without calling fsync at all.
        file_placement::setSyncForTesting([this](int fd) {
            if (QThread::currentThread() == window)
                ++onWindowThread;
            ++entered;
            releases.tryAcquire(1, 2000);
            return !fails && ::fsync(fd) == 0;
        });
    }
    // The hook holds a pointer to this object, so it has to be taken out before the members go.
    ~SlowDisk() { file_placement::setSyncForTesting({}); }
};

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// `_data` supplies rows. Every test builds its own DatabaseScreen, so routes, dialog answers and
// messages do not carry over; the backup timeout, the flush hook and the temporary folder are
// shared by the process and need restoring or comparing.
class TestDatabaseBackup : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every data row, also when a check failed and the test returned
    // early, so a shortened timeout cannot reach the next one.
    void cleanup() { DatabaseBackupPage::resetBackupTimeout(); }

    // The role is compared without regard to case but as a whole word: "Admin" passes,
    // "administrator" does not. The permissions are a comma-separated list whose entries are
    // trimmed and then matched exactly, case included: " db_schema_manage " counts, while
    // "DB_SCHEMA_MANAGE" and "db_schema_manager" do not.
    void rightsDecideTheThreeSchemaCards_data()
    {
        QTest::addColumn<QString>("user"); // the SignedInUser as JSON
        QTest::addColumn<bool>("may");
        QTest::newRow("admin") << R"j({"id":7,"role":"admin"})j" << true;
        QTest::newRow("Admin with a capital") << R"j({"id":7,"role":"Admin","permissions":""})j" << true;
        QTest::newRow("key among others, spaced") << R"j({"id":7,"role":"user","permissions":" registration , db_schema_manage ,reports"})j" << true;
        QTest::newRow("key alone") << R"j({"id":7,"role":"editor","permissions":"db_schema_manage"})j" << true;
        QTest::newRow("key in capitals") << R"j({"id":7,"role":"user","permissions":"DB_SCHEMA_MANAGE"})j" << false;
        QTest::newRow("backup right only") << R"j({"id":7,"role":"user","permissions":"database_backup"})j" << false;
        QTest::newRow("key inside another") << R"j({"id":7,"role":"user","permissions":"db_schema_manager"})j" << false;
        QTest::newRow("blank permissions") << R"j({"id":7,"role":"user","permissions":"  , ,"})j" << false;
        QTest::newRow("no role, no permissions") << R"j({"id":7})j" << false;
        QTest::newRow("administrator is no admin") << R"j({"id":7,"role":"administrator"})j" << false;
    }
    void rightsDecideTheThreeSchemaCards()
    {
        QFETCH(QString, user);
        QFETCH(bool, may);
        DatabaseScreen s;
        s.servers.primary.route(kListScript, FakeReply::json(Json{{"success", true}, {"tables", Json::array()}}));
        // An error status ends the download before the save dialog, for which this test prepares
        // no answer.
        s.servers.primary.route(kBackupScript, FakeReply::text("", 500));
        s.open(*json::tryParse(user));

        // Every user sees the four cards and may download.
        for (const char* card : {"backupCard", "schemaCard", "sqlCard", "browserCard"})
            QVERIFY(s.shown(card));
        QVERIFY(s.button("backupButton")->isEnabled());
        QCOMPARE(s.text("schemaText"),
                 may ? QStringLiteral("Unda table mpya bila kuingia phpMyAdmin. Ruhusu admin au mwenye permission db_schema_manage.")
                     : QStringLiteral("Huna ruhusa ya kuunda table. Wasiliana na admin akupe permission db_schema_manage."));
        QCOMPARE(s.text("sqlText"),
                 may ? QStringLiteral("Tumia statement moja kwa wakati (mfano CREATE TABLE au ALTER TABLE).")
                     : QStringLiteral("Huna ruhusa ya kutumia SQL editor. Wasiliana na admin akupe db_schema_manage."));
        QCOMPARE(s.text("browserText"), may ? QStringLiteral("Chagua table, ona data, hariri row au futa row.")
                                            : QStringLiteral("Huna ruhusa ya kutumia Database Browser."));
        for (const char* control : {"tableNameField", "columnNameField", "columnTypeCombo", "columnLengthField", "removeColumnButton",
                                    "columnNullableBox", "columnUniqueBox", "columnPrimaryBox", "columnAutoIncrementBox",
                                    "addColumnButton", "createTableButton", "sqlField", "sampleSqlButton", "runSqlButton",
                                    "tableCombo", "refreshTablesButton", "loadRowsButton", "previousPageButton", "nextPageButton"}) {
            // Read at once, which suits the controls that must be disabled from the start. With
            // the right, the refresh and load buttons are disabled while the table list is under
            // way, so that branch waits for idle() and then reads the state afresh instead of
            // using this value.
            const bool enabled = s.find(control)->isEnabled();
            if (QLatin1String(control) == QLatin1String("previousPageButton") || QLatin1String(control) == QLatin1String("nextPageButton"))
                QVERIFY2(!enabled, control); // nothing loaded yet
            else if (may)
                QVERIFY2(s.idle() && s.find(control)->isEnabled(), control);
            else
                QVERIFY2(!enabled, control);
        }

        // The table list is asked for at opening only with the right; the backup's request
        // comes after it.
        s.button("backupButton")->click();
        QVERIFY(s.servers.primary.waitForRequestsTo(kBackupScript, 1));
        if (may)
            QVERIFY(s.servers.primary.waitForRequestsTo(kListScript, 1));
        // An exact count, so it also catches a list that was asked for twice by this time.
        QCOMPARE(s.servers.primary.countTo(kListScript), may ? 1 : 0);
    }

    // A positive whole number is taken as a number or as text with blanks around it, so "\" 12 \""
    // gives 12. Fractions, zero, negative numbers and other text count as no id. Zero can
    // therefore stand for "no request" in the `expected` column, since it is no valid id itself.
    void requesterIdIsTheUsersWholeNumberId_data()
    {
        QTest::addColumn<QString>("id"); // JSON text of `id`, empty for none
        QTest::addColumn<int>("expected"); // 0: no table list is asked for
        QTest::newRow("number") << "7" << 7;
        QTest::newRow("text") << "\"7\"" << 7;
        QTest::newRow("text with blanks") << "\" 12 \"" << 12;
        QTest::newRow("absent") << "" << 0;
        QTest::newRow("not a number") << "\"abc\"" << 0;
        QTest::newRow("real") << "7.5" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-3" << 0;
    }
    void requesterIdIsTheUsersWholeNumberId()
    {
        QFETCH(QString, id);
        QFETCH(int, expected);
        DatabaseScreen s;
        s.servers.primary.route(kListScript, FakeReply::json(Json{{"success", true}, {"tables", Json::array()}}));
        s.servers.primary.route(kBackupScript, FakeReply::text("", 500));
        Json user{{"role", "admin"}};
        // Empty text leaves the key out of the object altogether. Otherwise the text is parsed, so
        // 7 becomes a JSON number and "\"7\"" a JSON string, which is the difference between the
        // first two rows.
        if (!id.isEmpty())
            user["id"] = *json::tryParse(id);
        s.open(user);
        s.button("backupButton")->click();
        QVERIFY(s.servers.primary.waitForRequestsTo(kBackupScript, 1));
        if (expected != 0)
            QVERIFY(s.servers.primary.waitForRequestsTo(kListScript, 1));
        const auto lists = s.servers.primary.requestsTo(kListScript);
        if (expected == 0) {
            QCOMPARE(lists.size(), 0); // it would have been sent before the backup's
        } else {
            QCOMPARE(lists.size(), 1);
            QCOMPARE(lists[0].method, QByteArray("POST"));
            QCOMPARE(lists[0].header("Content-Type"), QByteArray("application/json"));
            // Compared byte for byte: the id goes out as a bare number even when the user record
            // held it as text, so both 7 and "\"7\"" give {"requester_user_id":7}.
            QCOMPARE(lists[0].body, QByteArray("{\"requester_user_id\":") + QByteArray::number(expected) + "}");
        }
        // The backup asks for nothing about the user.
        const RecordedRequest backup = s.servers.primary.requestsTo(kBackupScript).first();
        QCOMPARE(backup.method, QByteArray("GET"));
        QCOMPARE(backup.rawQuery, QString());
        QVERIFY(backup.body.isEmpty());
        // The 500 reply still has to be handled after the request was recorded, so the message is
        // waited for before it is compared.
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Imeshindikana kupakua backup: Exception: Server error: 500"));
    }

    // The suggested name is the last part of the path in the header, with both kinds of slash
    // taken as separators: "../../home/user/.bashrc" leaves ".bashrc". When nothing usable
    // remains, as for ".." or for "etc/" with its empty last part, the fixed name kelmo_backup.sql
    // is used. This keeps a name sent by the server from choosing a folder.
    void suggestedNameComesFromContentDisposition_data()
    {
        QTest::addColumn<QByteArray>("disposition"); // null: no header
        QTest::addColumn<QString>("name");
        QTest::newRow("no header") << QByteArray() << "kelmo_backup.sql";
        QTest::newRow("no file name") << QByteArray("attachment") << "kelmo_backup.sql";
        QTest::newRow("quoted") << QByteArray("attachment; filename=\"kelmo_db_2026-12-15.sql\"") << "kelmo_db_2026-12-15.sql";
        QTest::newRow("unquoted ends at ;") << QByteArray("attachment; filename=dump.sql; size=42") << "dump.sql";
        QTest::newRow("pattern is case-sensitive") << QByteArray("attachment; FILENAME=\"x.sql\"") << "kelmo_backup.sql";
        QTest::newRow("folders dropped") << QByteArray("attachment; filename=\"../../home/user/.bashrc\"") << ".bashrc";
        // Once C++ has read the literal, the header holds doubled backslashes, the way a quoted
        // header value escapes them. The name must come out right in spite of the empty part
        // between each pair.
        QTest::newRow("backslash folders dropped") << QByteArray("attachment; filename=\"C:\\\\tmp\\\\x.sql\"") << "x.sql";
        QTest::newRow("only a folder") << QByteArray("attachment; filename=\"..\"") << "kelmo_backup.sql";
        QTest::newRow("ends in a slash") << QByteArray("attachment; filename=\"etc/\"") << "kelmo_backup.sql";
    }
    void suggestedNameComesFromContentDisposition()
    {
        QFETCH(QByteArray, disposition);
        QFETCH(QString, name);
        DatabaseScreen s;
        s.servers.primary.route(kBackupScript, backupReply("-- dump\n", disposition));
        // Cancelling is enough here, since the test reads the options the dialog was given and
        // needs no file written.
        s.dialogs.answerCancel();
        // The role and permission give no schema right, so opening the screen asks for no table
        // list, and the backup must still work.
        s.open(Json{{"id", 3}, {"role", "user"}, {"permissions", "database_backup"}});
        s.button("backupButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.dialogs.saveCalls.size(), 1);
        const FileDialogs::SaveOptions o = s.dialogs.saveCalls.first();
        QCOMPARE(o.defaultFileName, name);
        QCOMPARE(o.title, QStringLiteral("Hifadhi Database Backup"));
        QCOMPARE(o.extensions, QStringList{"sql"});
        // The dialog itself asks about an existing file under the chosen name. The screen has to
        // ask only when it changes that name afterwards, which the test of the longer name covers.
        QVERIFY(o.confirmOverwrite);
        QCOMPARE(s.lastMessage(), QStringLiteral("Umeghairi kuhifadhi backup."));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        QCOMPARE(s.nav.snackBar()->durationMs(), 4000);
    }

    // The extension check ignores case, so "Backup.SQL" stays as it is. Any other extension is
    // kept and .sql is added behind it: "backup.txt" becomes "backup.txt.sql", not "backup.sql".
    void savedBackupHoldsTheBytesUnderAPrivateMode_data()
    {
        QTest::addColumn<QString>("chosen");   // relative to the test folder
        QTest::addColumn<QString>("written");
        QTest::newRow("sql") << "backup.sql" << "backup.sql";
        QTest::newRow("SQL in capitals kept") << "Backup.SQL" << "Backup.SQL";
        QTest::newRow("txt gets .sql") << "backup.txt" << "backup.txt.sql";
        QTest::newRow("no extension gets .sql") << "backup" << "backup.sql";
    }
    void savedBackupHoldsTheBytesUnderAPrivateMode()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        DatabaseScreen s;
        // The two escaped bytes are one UTF-8 character. The file is compared as bytes below, so
        // any change of encoding or line endings on the way to disk would show.
        QByteArray dump = "-- Kelmo\nINSERT INTO t VALUES ('\xc3\xa9', NULL);\n";
        dump += QByteArray(300000, 'x'); // larger than one network read
        s.servers.primary.route(kBackupScript, backupReply(dump));
        QTemporaryDir target;
        s.dialogs.answerPath(target.filePath(chosen));
        const QStringList spoolsBefore = spoolFiles();
        s.open();
        s.button("backupButton")->click();
        QVERIFY(s.waitForMessages(1));
        const QString path = target.filePath(written);
        QCOMPARE(s.lastMessage(), QStringLiteral("Backup imehifadhiwa: ") + path);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        QCOMPARE(contents(path), dump);
        QVERIFY(privateMode(path));
        // Nothing else is left beside it or in the temporary folder.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});
        // Compared without waiting: the temporary file must already be gone when the success
        // message appears.
        QCOMPARE(spoolFiles(), spoolsBefore);
        QVERIFY(s.button("backupButton")->isEnabled());
        QCOMPARE(s.button("backupButton")->text(), QStringLiteral("Pakua Backup ya Database"));
    }

    void existingFileChosenInTheDialogIsReplacedWhole()
    {
        DatabaseScreen s;
        s.servers.primary.route(kBackupScript, backupReply("new dump"));
        QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("old.sql"));
        // Far longer than the 8 bytes of the new dump, so writing over the old file without
        // cutting it would leave a tail of "o" and fail the comparison.
        write(path, QByteArray(5000, 'o'));
        // Group and others may read the old file (mode 0644). The check at the end thus shows that
        // the saved backup does not take over the mode of the file it replaces.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        s.dialogs.answerPath(path); // the dialog asked already
        s.open();
        s.button("backupButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Backup imehifadhiwa: ") + path);
        QVERIFY(!s.overlay("replaceFileDialog"));
        QCOMPARE(contents(path), QByteArray("new dump"));
        QVERIFY(privateMode(path));
    }

    // The dialog was answered with "backup.txt", so it could only have asked about that name. The
    // screen then adds .sql and arrives at a file the user never agreed to overwrite, hence its
    // own question.
    void fileUnderTheLongerNameIsAskedAboutAgain_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("keep") << false;
        QTest::newRow("replace") << true;
    }
    void fileUnderTheLongerNameIsAskedAboutAgain()
    {
        QFETCH(bool, replace);
        DatabaseScreen s;
        s.servers.primary.route(kBackupScript, backupReply("new dump"));
        QTemporaryDir target;
        const QString longer = target.filePath(QStringLiteral("backup.txt.sql"));
        write(longer, "old dump");
        s.dialogs.answerPath(target.filePath(QStringLiteral("backup.txt")));
        s.open();
        s.button("backupButton")->click();
        QVERIFY(s.waitForOverlay("replaceFileDialog"));
        QVERIFY(s.overlay("replaceFileDialog")->findChild<QLabel*>(QStringLiteral("dialogText"))->text().contains(longer));
        // The outcome is still open while the question is shown, so neither success nor
        // cancellation may have been reported yet.
        QVERIFY(s.messages.isEmpty());
        s.overlay("replaceFileDialog")->findChild<QPushButton*>(replace ? "replaceFileButton" : "keepFileButton")->click();
        QVERIFY(s.waitForMessages(1));
        if (replace) {
            QCOMPARE(s.lastMessage(), QStringLiteral("Backup imehifadhiwa: ") + longer);
            QCOMPARE(contents(longer), QByteArray("new dump"));
        } else {
            QCOMPARE(s.lastMessage(), QStringLiteral("Umeghairi kuhifadhi backup."));
            QCOMPARE(contents(longer), QByteArray("old dump"));
        }
        QVERIFY(!QFileInfo::exists(target.filePath(QStringLiteral("backup.txt"))));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"backup.txt.sql"});
    }

    // A path of blanks counts as a cancelled dialog, with the same message, while an error from
    // the dialog is reported like a failed download. In each case the downloaded temporary file
    // has to be removed.
    void dialogOutcomesThatWriteNothing_data()
    {
        QTest::addColumn<QString>("answer"); // "cancel", "blank" or "error"
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << "cancel" << "Umeghairi kuhifadhi backup.";
        QTest::newRow("blank path") << "blank" << "Umeghairi kuhifadhi backup.";
        QTest::newRow("dialog error") << "error" << "Imeshindikana kupakua backup: Exception: Dialog haipatikani";
    }
    void dialogOutcomesThatWriteNothing()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        DatabaseScreen s;
        s.servers.primary.route(kBackupScript, backupReply("dump"));
        if (answer == QLatin1String("cancel"))
            s.dialogs.answerCancel();
        else if (answer == QLatin1String("blank"))
            s.dialogs.answerPath(QStringLiteral("   "));
        else
            s.dialogs.answerError(QStringLiteral("Dialog haipatikani"));
        const QStringList spoolsBefore = spoolFiles();
        s.open();
        s.button("backupButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        QCOMPARE(spoolFiles(), spoolsBefore);
        // A relative path, looked up in the working directory: this is the file that would appear
        // if .sql were added to the blank answer before it was recognised as blank.
        QVERIFY(!QFileInfo::exists(QStringLiteral("   .sql")));
        QVERIFY(s.button("backupButton")->isEnabled());
    }

    // Only status 200 counts as a backup, so even 201 is refused. A body cut off at 70000 of its
    // 200000 bytes must fail too, or a partial dump would be saved as if it were whole.
    void failedDownloadsOpenNoDialog_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message"); // after "Imeshindikana kupakua backup: "; '*' at the end: a prefix
        QTest::newRow("status 500") << "500" << "Exception: Server error: 500";
        QTest::newRow("status 404") << "404" << "Exception: Server error: 404";
        QTest::newRow("status 201") << "201" << "Exception: Server error: 201";
        QTest::newRow("cut off half way") << "cut" << "*";
        QTest::newRow("no answer") << "silent" << "TimeoutException after 0.4 s*";
        QTest::newRow("dropped") << "drop" << "*";
    }
    void failedDownloadsOpenNoDialog()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        // Set before the button is pressed so that it applies to this download. The 400 ms are the
        // "0.4 s" in the message expected for the silent server; cleanup() restores the normal
        // limit.
        DatabaseBackupPage::setBackupTimeoutForTesting(std::chrono::milliseconds(400));
        DatabaseScreen s;
        FakeReply reply = backupReply(QByteArray(200000, 'd'));
        if (how == QLatin1String("cut"))
            reply.cutAfterBytes = 70000;
        else if (how == QLatin1String("silent"))
            reply = FakeReply::noAnswer();
        else if (how == QLatin1String("drop"))
            reply = FakeReply::drop();
        else
            reply.status = how.toInt();
        s.servers.primary.route(kBackupScript, reply);
        // An answer is prepared although no dialog may open: if one did, the screen would have a
        // path to write to, and the checks on the dialog calls and on this file would both notice.
        s.dialogs.answerPath(QDir::temp().filePath(QStringLiteral("never.sql")));
        const QStringList spoolsBefore = spoolFiles();
        s.open();
        s.button("backupButton")->click();
        QVERIFY(s.waitForMessages(1));
        const QString head = QStringLiteral("Imeshindikana kupakua backup: ");
        QVERIFY2(s.lastMessage().startsWith(head), qPrintable(s.lastMessage()));
        const QString rest = s.lastMessage().mid(head.size());
        // The star marks wording that is not fixed here. For a bare "*" the prefix is empty and
        // every text starts with it, so the check comes down to some reason being given at all.
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(rest.startsWith(message.chopped(1)) && !rest.isEmpty(), qPrintable(rest));
        else
            QCOMPARE(rest, message);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        QCOMPARE(s.dialogs.saveCalls.size(), 0);
        QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QStringLiteral("never.sql"))));
        QCOMPARE(spoolFiles(), spoolsBefore);
        QVERIFY(s.button("backupButton")->isEnabled());
    }

    // A folder that does not exist makes the write fail for any user, root included. The folder
    // check at the end also shows that the missing parents were not created along the way.
    void writeFailureLeavesNoFileUnderTheName()
    {
        DatabaseScreen s;
        s.servers.primary.route(kBackupScript, backupReply("dump"));
        QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("no/such/folder/backup.sql"));
        s.dialogs.answerPath(path);
        s.open();
        s.button("backupButton")->click();
        QVERIFY(s.waitForMessages(1));
        QVERIFY2(s.lastMessage().startsWith(QStringLiteral("Imeshindikana kupakua backup: Exception: Cannot write ") + path),
                 qPrintable(s.lastMessage()));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QDir(target.path()).isEmpty());
    }

    void secondPressWhileDownloadingSendsNothing()
    {
        DatabaseScreen s;
        // The delayed reply keeps the download running while the further presses below are made.
        s.servers.primary.route(kBackupScript, backupReply("dump").after(400));
        s.dialogs.answerCancel();
        s.open();
        QPushButton* b = s.button("backupButton");
        b->click();
        QVERIFY(!b->isEnabled());
        QCOMPARE(b->text(), QStringLiteral("Inapakua backup..."));
        // Both ways of pressing are tried: click() calls the button directly and does nothing when
        // it is disabled, while mouseClick() sends the events of a real mouse.
        b->click();
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.servers.primary.countTo(kBackupScript), 1);
        QCOMPARE(s.dialogs.saveCalls.size(), 1);
        QVERIFY(b->isEnabled());
    }

    // The flush of the download to disk runs off the window's thread: while the disk takes its
    // time the window goes on (its events are handled), nothing is asked or said before the
    // bytes are on disk, a failed flush is said as ever, and a screen closed meanwhile shows
    // nothing and leaves no file.
    void slowDiskLeavesTheWindowResponsive_data()
    {
        QTest::addColumn<QString>("how"); // "saved", "fails" or "closed"
        QTest::newRow("saved") << "saved";
        QTest::newRow("the flush fails") << "fails";
        QTest::newRow("the screen is closed meanwhile") << "closed";
    }
    void slowDiskLeavesTheWindowResponsive()
    {
        QFETCH(QString, how);
        // Declared before the screen and so destroyed after it: the hook stays valid until the
        // screen and whatever it still has running are torn down.
        SlowDisk disk;
        disk.fails = how == QLatin1String("fails");
        DatabaseScreen s;
        s.servers.primary.route(kBackupScript, backupReply("-- slow disk dump\n"));
        QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("slow.sql"));
        s.dialogs.answerPath(path);
        const QStringList spoolsBefore = spoolFiles();
        s.open();
        s.button("backupButton")->click();
        // From here the flush is held for at most 2000 ms unless released. The checks that follow
        // rely on that time, which is why the wait for the timer below is limited to 1000 ms.
        QVERIFY(waitUntil([&] { return disk.entered > 0; }));
        // The flush is held: the window handles its events meanwhile.
        bool ticked = false;
        // A timer of zero fires only when this thread's event loop turns, so it shows that the
        // window is still handling events. A flush on this thread would block the loop instead.
        QTimer::singleShot(0, [&] { ticked = true; });
        QVERIFY(waitUntil([&] { return ticked; }, 1000));
        QCOMPARE(disk.onWindowThread.load(), 0);
        QCOMPARE(s.dialogs.saveCalls.size(), 0);
        QVERIFY(s.messages.isEmpty());
        QVERIFY(!s.button("backupButton")->isEnabled());
        if (how == QLatin1String("closed")) {
            s.nav.pop();
            // The page must really be destroyed, not just off the stack, before the flush is let
            // go; otherwise the test would not cover a flush that ends after its screen is gone.
            QVERIFY(waitUntil([&] { return s.page.isNull(); }));
        }
        // More permits than the two flushes of a successful save need, so the later flush of the
        // folder does not wait as well.
        disk.releases.release(10);
        if (how == QLatin1String("closed")) {
            // The temporary file can go only after the held flush returns on its own thread, so
            // its removal is waited for.
            QVERIFY(waitUntil([&] { return spoolFiles() == spoolsBefore; }));
            QCOMPARE(s.dialogs.saveCalls.size(), 0);
            QVERIFY(s.messages.isEmpty());
            QVERIFY(!QFileInfo::exists(path));
            // The checks below look up the button through the page, which no longer exists in this
            // case.
            return;
        }
        QVERIFY(s.waitForMessages(1));
        if (how == QLatin1String("fails")) {
            QCOMPARE(s.lastMessage(), QStringLiteral("Imeshindikana kupakua backup: Exception: Cannot write the download: Unknown error"));
            QCOMPARE(s.dialogs.saveCalls.size(), 0);
            QVERIFY(!QFileInfo::exists(path));
        } else {
            QCOMPARE(s.lastMessage(), QStringLiteral("Backup imehifadhiwa: ") + path);
            QCOMPARE(contents(path), QByteArray("-- slow disk dump\n"));
            // The file's flush and, after the rename, its folder's, each off the window's thread.
            QCOMPARE(disk.entered.load(), 2);
        }
        QCOMPARE(disk.onWindowThread.load(), 0);
        QCOMPARE(spoolFiles(), spoolsBefore);
        QVERIFY(waitUntil([&] { return s.button("backupButton")->isEnabled(); }));
    }

    // Here the screen closes while the reply is still awaited, unlike the closed case above, where
    // the bytes had arrived and were being flushed.
    void closedScreenDropsTheDownload()
    {
        DatabaseScreen s;
        s.servers.primary.route(kBackupScript, backupReply("dump").after(300));
        s.dialogs.answerPath(QDir::temp().filePath(QStringLiteral("closed.sql")));
        const QStringList before = spoolFiles();
        s.open();
        s.button("backupButton")->click();
        // The request has reached the server and its reply is held back for 300 ms, so the pop
        // that follows meets a download under way.
        QVERIFY(s.servers.primary.waitForRequestsTo(kBackupScript, 1));
        s.nav.pop();
        QVERIFY(waitUntil([&] { return s.page.isNull(); }));
        QVERIFY(waitUntil([&] { return spoolFiles() == before; }));
        QCOMPARE(s.dialogs.saveCalls.size(), 0);
        QVERIFY(s.messages.isEmpty());
        QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QStringLiteral("closed.sql"))));
    }

    // A round trip through the real back-end: the dump is saved by the screen, run statement by
    // statement into an empty SQLite file, and the result is queried for the values that are
    // easiest to lose.
    void backupOfTheRealDatabaseRestoresIt()
    {
        DatabaseScreen s;
        s.useDatabase(1200);
        QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("kelmo.sql"));
        s.dialogs.answerPath(path);
        s.open();
        // Lets the table list and the first page of rows finish before the backup starts.
        QVERIFY(s.idle());
        s.button("backupButton")->click();
        QVERIFY(waitUntil([&] { return s.lastMessage().startsWith(QStringLiteral("Backup imehifadhiwa: ")); }));
        QVERIFY(s.dialogs.saveCalls.first().defaultFileName.startsWith(QStringLiteral("kelmo_backup_")));

        // The file rebuilds the database: same tables, rows and values (NULLs and reals too).
        QString sql = QString::fromUtf8(contents(path));
        {
            // A connection name of its own keeps this database apart from the default connection.
            // The enclosing block ends the life of the handle and its queries before the
            // connection is removed.
            QSqlDatabase restored = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("restored"));
            restored.setDatabaseName(target.filePath(QStringLiteral("restored.sqlite")));
            QVERIFY(restored.open());
            QSqlQuery q(restored);
            // One statement per line ending in ";" (no value in the sample data holds a line break).
            QString statement;
            for (const QString& line : sql.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("--")) || line.isEmpty())
                    continue;
                // The line break that split() took away is put back, so a statement spread over
                // several lines keeps its parts separated. It is run and cleared at the line that
                // ends in a semicolon.
                statement += line + QLatin1Char('\n');
                if (line.endsWith(QLatin1Char(';'))) {
                    QVERIFY2(q.exec(statement), qPrintable(statement.left(200)));
                    statement.clear();
                }
            }
            // A failed query or an empty result gives an invalid QVariant, which converts to 0 or
            // to empty text. All values expected below differ from those, so such a failure cannot
            // pass as a match.
            auto scalar = [&](const QString& query) {
                QSqlQuery r(restored);
                r.exec(query);
                return r.next() ? r.value(0) : QVariant();
            };
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM wanachama")).toInt(), 1200);
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM bidhaa WHERE maelezo IS NULL")).toInt(), 2);
            QCOMPARE(scalar(QStringLiteral("SELECT bei FROM bidhaa WHERE code = 'SHT-100'")).toDouble(), 18000.75);
            QCOMPARE(scalar(QStringLiteral("SELECT typeof(bei) FROM bidhaa WHERE code = 'BIB-001'")).toString(), QStringLiteral("real"));
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM kumbukumbu")).toInt(), 3);
            // SQLite keeps the last AUTOINCREMENT id in this table. At 1200 the restored database
            // gives the next member 1201, as the source would.
            QCOMPARE(scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'wanachama'")).toInt(), 1200);
        }
        // Qt requires that no QSqlDatabase or QSqlQuery of a connection is still alive when it is
        // removed, so this stands outside the block.
        QSqlDatabase::removeDatabase(QStringLiteral("restored"));
    }
};

// The include that follows is needed because a class with Q_OBJECT is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
KELMO_TEST(TestDatabaseBackup)
#include "tst_database_backup.moc"
