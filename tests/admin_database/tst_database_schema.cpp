// Create table and schema statements: the column form, its checks and body, the statement
// editor, their replies, and both applied to the development back-end's real database.
#include "database_screen.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

using testing_support::waitUntil;

namespace {

// Expected by the creation rows whose answer arrives with status 200 but is not a JSON object.
const char* const kCreateRanUnread =
    "Ombi limefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia orodha ya tables kabla ya kujaribu tena.";
// The counterpart for statements; it differs in naming the tables rather than their list.
const char* const kSqlRanUnread = "Ombi limefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia tables kabla ya kujaribu tena.";

const QString kCreateScript = QStringLiteral("create_table.php");
const QString kSqlScript = QStringLiteral("run_schema_sql.php");
const QString kSchemaListScript = QStringLiteral("db_list_tables.php");

// The widgets of column entry `i`.
struct Entry {
    // These pointers belong to the form's widgets and last only as long as the entry does. After
    // an entry is removed or the form is replaced, call entry() again instead of using an old
    // copy.
    QLineEdit* name;
    QComboBox* type;
    QLineEdit* length;
    QToolButton* remove;
    QCheckBox* nullable;
    QCheckBox* unique;
    QCheckBox* primary;
    QCheckBox* autoIncrement;
};

// The index is the entry's present position, so it shifts when an earlier entry is removed. The
// index must be below entries(s), since at() does not accept one out of range. The initializers
// follow the field order of Entry; swapping two check boxes would still compile and would silently
// test the wrong one.
Entry entry(const DatabaseScreen& s, int i)
{
    QWidget* box = s.all<QWidget>("columnEntry").at(i);
    return {box->findChild<QLineEdit*>(QStringLiteral("columnNameField")),
            box->findChild<QComboBox*>(QStringLiteral("columnTypeCombo")),
            box->findChild<QLineEdit*>(QStringLiteral("columnLengthField")),
            box->findChild<QToolButton*>(QStringLiteral("removeColumnButton")),
            box->findChild<QCheckBox*>(QStringLiteral("columnNullableBox")),
            box->findChild<QCheckBox*>(QStringLiteral("columnUniqueBox")),
            box->findChild<QCheckBox*>(QStringLiteral("columnPrimaryBox")),
            box->findChild<QCheckBox*>(QStringLiteral("columnAutoIncrementBox"))};
}

int entries(const DatabaseScreen& s)
{
    // The cast gives a plain int, because QCOMPARE wants both sides of the same type.
    return int(s.all<QWidget>("columnEntry").size());
}

// Replaces the field's text through key events, so the form sees an edit by the user, which
// setText() would not signal in full: it emits no textEdited. An empty text leaves the field
// empty, as only the Delete key is then sent.
void type(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the user,
// so the signal is emitted by hand after the index is set. The type must be in the list:
// findText() gives -1 for an unknown one, and that would clear the choice.
void chooseType(QComboBox* combo, const QString& type)
{
    const int index = combo->findText(type);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Asks SQLite's own catalogue over the back-end's connection, so the answer does not depend on
// what the screen or a reply says. A query that fails yields no row and counts as "does not
// exist".
bool tableExists(const DevDatabase& db, const QString& name)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(name);
    q.exec();
    return q.next() && q.value(0).toInt() == 1;
}

} // namespace

// Every test builds its own DatabaseScreen, so no form, message or table carries over to the next.
// Tests of how replies are shown route scripted answers to the script names; tests that must see a
// real effect call useDatabase() before open() and then look in the database with tableExists().
class TestDatabaseSchema : public QObject {
    Q_OBJECT

private slots:
    // No back-end is set up here, because adding, filling and removing column entries happens in
    // the form alone.
    void freshFormAndItsColumnEntries()
    {
        DatabaseScreen s;
        s.open();
        QCOMPARE(entries(s), 1);
        Entry e = entry(s, 0);
        QCOMPARE(e.name->text(), QString());
        QCOMPARE(e.length->text(), QStringLiteral("150"));
        QCOMPARE(e.length->placeholderText(), QStringLiteral("150 au 12,2"));
        QCOMPARE(e.type->currentText(), QStringLiteral("VARCHAR"));
        // The items are collected in order, so the check covers the sequence of the types as well
        // as their names.
        QStringList types;
        for (int i = 0; i < e.type->count(); ++i)
            types << e.type->itemText(i);
        QCOMPARE(types, (QStringList{"VARCHAR", "INT", "BIGINT", "DECIMAL", "TEXT", "LONGTEXT", "DATE", "DATETIME", "TIMESTAMP",
                                     "TINYINT", "BOOLEAN", "DOUBLE", "FLOAT"}));
        QCOMPARE(s.find<QLineEdit>("tableNameField")->placeholderText(), QStringLiteral("mfano: wanachama_wapya"));
        QCOMPARE(s.button("createTableButton")->text(), QStringLiteral("Tengeneza Table"));

        // The only entry stays; the boxes are independent.
        e.remove->click();
        // Removing the last remaining entry has no effect, so a form has at least one column, and
        // e still points at live widgets.
        QCOMPARE(entries(s), 1);
        e.primary->click();
        QVERIFY(e.primary->isChecked());
        QVERIFY(!e.nullable->isChecked() && !e.unique->isChecked() && !e.autoIncrement->isChecked());

        // Entries keep their values when another is removed.
        s.button("addColumnButton")->click();
        s.button("addColumnButton")->click();
        QCOMPARE(entries(s), 3);
        type(entry(s, 0).name, QStringLiteral("a"));
        type(entry(s, 1).name, QStringLiteral("b"));
        type(entry(s, 2).name, QStringLiteral("c"));
        // Unique is ticked on the third entry alone, and Primary was ticked on the first above.
        // Each mark therefore shows which entry survived and where it moved.
        entry(s, 2).unique->click();
        // Taking out position 1 leaves "a" at 0 and moves "c" from 2 to 1, which is why the
        // entries are looked up afresh below.
        entry(s, 1).remove->click();
        QCOMPARE(entries(s), 2);
        QCOMPARE(entry(s, 0).name->text(), QStringLiteral("a"));
        QVERIFY(entry(s, 0).primary->isChecked());
        QCOMPARE(entry(s, 1).name->text(), QStringLiteral("c"));
        QVERIFY(entry(s, 1).unique->isChecked());
    }

    void checksStopTheFormBeforeSending_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("names");  // one per entry
        QTest::addColumn<QList<int>>("primaries"); // entries with Primary ticked
        QTest::addColumn<QString>("message");
        // Two spaces stand for the name: a table name made of blanks counts as missing.
        QTest::newRow("no table name") << "  " << QStringList{"id"} << QList<int>{} << "Weka jina la table kwanza.";
        QTest::newRow("column without name") << "t" << QStringList{"id", "  "} << QList<int>{} << "Kila column lazima iwe na jina.";
        // The ticked columns 0 and 2 are not neighbours, so comparing each column only with the
        // one before it would not be enough.
        QTest::newRow("two primaries") << "t" << QStringList{"a", "b", "c"} << QList<int>{0, 2} << "Primary key inaweza kuwa moja tu.";
        // Where both faults are present, the missing name is reported. This row has it before the
        // two primaries and the next row has it after them, so the names of all columns must be
        // checked before the primaries are judged.
        QTest::newRow("empty name comes first") << "t" << QStringList{"", "b", "c"} << QList<int>{1, 2} << "Kila column lazima iwe na jina.";
        QTest::newRow("empty name after the primaries") << "t" << QStringList{"a", "b", ""} << QList<int>{0, 1} << "Kila column lazima iwe na jina.";
    }
    // Fills the form from the row, presses the button once and expects a message of the default
    // kind with no request sent and nothing in the form changed.
    void checksStopTheFormBeforeSending()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, primaries);
        QFETCH(QString, message);
        DatabaseScreen s;
        s.servers.primary.route(kSchemaListScript, FakeReply::json(Json{{"success", true}, {"tables", Json::array()}}));
        s.open();
        QVERIFY(s.idle());
        type(s.find<QLineEdit>("tableNameField"), table);
        // A fresh form already has one entry, so the loop starts at 1: three names need two
        // clicks.
        for (int i = 1; i < names.size(); ++i)
            s.button("addColumnButton")->click();
        for (int i = 0; i < names.size(); ++i)
            type(entry(s, i).name, names[i]);
        for (int i : primaries)
            entry(s, i).primary->click();
        s.button("createTableButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        QCOMPARE(s.servers.primary.countTo(kCreateScript), 0);
        QCOMPARE(entries(s), int(names.size())); // the form stays as it was
        QCOMPARE(s.find<QLineEdit>("tableNameField")->text(), table);
    }

    // Goes through one refused and one accepted creation on the same form, to show that a refusal
    // keeps what was typed and only a success clears it.
    void createdTableResetsTheFormAndJoinsTheList()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        // The blanks around the table name, and around the column name below, must be gone from
        // the request body; the body check further down has "wanachama_wapya" and "id" without
        // them.
        type(s.find<QLineEdit>("tableNameField"), QStringLiteral("  wanachama_wapya "));
        Entry first = entry(s, 0);
        type(first.name, QStringLiteral(" id "));
        chooseType(first.type, QStringLiteral("INT"));
        type(first.length, QStringLiteral("11"));
        first.primary->click();
        first.autoIncrement->click();
        s.button("addColumnButton")->click();
        Entry second = entry(s, 1);
        type(second.name, QStringLiteral("jina"));
        // A new entry starts with length 150. Once emptied it must be sent as an empty string,
        // without the default being put back.
        type(second.length, QString()); // emptied by the user
        second.nullable->click();
        second.unique->click();

        // The back-end refuses a VARCHAR without a length; the form stays.
        s.button("createTableButton")->click();
        QVERIFY(s.waitForMessages(1));
        // The body is compared byte for byte, so the order of the keys matters. The requester's id
        // is a number, the length is a string even when it is "11" or empty, and the four marks
        // are true booleans. The adjacent raw strings join into one line.
        QCOMPARE(s.servers.primary.requestsTo(kCreateScript).first().body,
                 QByteArray(R"j({"requester_user_id":7,"table_name":"wanachama_wapya","columns":[)j"
                            R"j({"name":"id","type":"INT","length":"11","nullable":false,"unique":false,"primary":true,"auto_increment":true},)j"
                            R"j({"name":"jina","type":"VARCHAR","length":"","nullable":true,"unique":true,"primary":false,"auto_increment":false}]})j"));
        QCOMPARE(s.lastMessage(), QStringLiteral("VARCHAR inahitaji length: jina"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        QCOMPARE(entries(s), 2);
        // The refusal must come before anything is created: the valid first column does not leave
        // a partial table behind.
        QVERIFY(!tableExists(*s.database, QStringLiteral("wanachama_wapya")));

        type(entry(s, 1).length, QStringLiteral("150"));
        s.servers.primary.clearRequests();
        QTest::keyClick(s.find<QLineEdit>("tableNameField"), Qt::Key_Return); // Enter sends the form too
        // Messages add up over the life of the screen, so the second attempt waits for two, not
        // one.
        QVERIFY(s.waitForMessages(2));
        QCOMPARE(s.lastMessage(), QStringLiteral("Table wanachama_wapya imeundwa"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
        QVERIFY(tableExists(*s.database, QStringLiteral("wanachama_wapya")));
        // A fresh form, and the list reloaded with the new table.
        QCOMPARE(s.find<QLineEdit>("tableNameField")->text(), QString());
        QCOMPARE(entries(s), 1);
        // The success replaced the column entries, so first and second must not be used from here
        // on.
        const Entry fresh = entry(s, 0);
        QCOMPARE(fresh.name->text(), QString());
        QCOMPARE(fresh.type->currentText(), QStringLiteral("VARCHAR"));
        QCOMPARE(fresh.length->text(), QStringLiteral("150"));
        QVERIFY(!fresh.nullable->isChecked() && !fresh.unique->isChecked() && !fresh.primary->isChecked() && !fresh.autoIncrement->isChecked());
        // The list is read by a separate request after the creation, so the new name may appear
        // later than the message does.
        QVERIFY(waitUntil([&] { return s.tableCombo()->findText(QStringLiteral("wanachama_wapya")) >= 0; }));
        // The reload has to be finished before the chosen table is checked, as refilling the combo
        // is what could change the choice.
        QVERIFY(s.idle());
        QCOMPARE(s.tableCombo()->currentText(), QStringLiteral("bidhaa")); // the chosen table stays
    }

    // Enter in a column's field creates the table; the fresh form that replaces the columns
    // gives the focus to the same field of its column, so the keyboard goes on from there.
    void enterInAColumnKeepsTheFocusInTheFreshForm()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        // QApplication::focusWidget() reports a widget only while the window is active, so the
        // focus check at the end depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(s.find<QLineEdit>("tableNameField")->window()));
        type(s.find<QLineEdit>("tableNameField"), QStringLiteral("vikundi"));
        // Type and length keep their defaults, VARCHAR and 150, which is enough for the back-end
        // to accept the column.
        type(entry(s, 0).name, QStringLiteral("jina"));
        QLineEdit* length = entry(s, 0).length;
        length->setFocus(Qt::TabFocusReason);
        QTest::keyClick(length, Qt::Key_Return);
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Table vikundi imeundwa"));
        QCOMPARE(entries(s), 1);
        // The entry is looked up again on every poll, since the length field that took Enter
        // belongs to the replaced column. Comparing with the old pointer would miss the move to
        // the new field.
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == entry(s, 0).length; }));
    }

    // The rows separate three outcomes: a clear success resets the form and reloads the list, a
    // clear refusal does neither, and an uncertain outcome keeps the form but reloads, because the
    // table may exist by then.
    void createReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<bool>("reloads"); // the list of tables is read again
        // The kinds travel as int, a type that test data columns take without registering the enum
        // with Qt's meta-type system.
        const int ok = int(SnackBar::Kind::Success), bad = int(SnackBar::Kind::Error);
        QTest::newRow("success, no message") << R"j({"success":true})j" << "Imefanikiwa" << ok << true << true;
        QTest::newRow("refused") << R"j({"success":false})j" << "Imeshindikana" << bad << false << false;
        QTest::newRow("refused with text") << R"j({"success":false,"message":"Jina lipo"})j" << "Jina lipo" << bad << false << false;
        // Only the boolean true means success. A number 1 is handled as a refusal without text, so
        // the form stays and the list is not read.
        QTest::newRow("success as 1") << R"j({"success":1})j" << "Imeshindikana" << bad << false << false;
        // Answered 200 with an answer that cannot be read: the tool ran. Read and dropped: the
        // table may be made. Either way the form is kept and the list of tables read again.
        const int done = int(SnackBar::Kind::Warning);
        // An empty array is valid JSON, yet it is not the object the form expects, so it is
        // treated like text that cannot be parsed.
        QTest::newRow("array") << R"j([])j" << kCreateRanUnread << done << false << true;
        QTest::newRow("not JSON") << "Fatal error" << kCreateRanUnread << done << false << true;
        // The word "drop" is a marker that createReplies() turns into a broken connection; it is
        // not sent as a reply. The kind is Error here, not Warning as in the two rows above.
        QTest::newRow("dropped") << "drop" << "Hatukupata jibu kamili la server: huenda table hii tayari imeundwa. Angalia orodha ya tables kabla ya kujaribu tena."
                                 << bad << false << true;
    }
    void createReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(bool, reset);
        QFETCH(bool, reloads);
        DatabaseScreen s;
        s.servers.primary.route(kSchemaListScript, FakeReply::json(Json{{"success", true}, {"tables", Json::array()}}));
        s.servers.primary.route(kCreateScript, reply == QLatin1String("drop") ? FakeReply::drop()
                                                                              : FakeReply::text(reply.toUtf8(), 200, "application/json"));
        s.open();
        QVERIFY(s.idle());
        type(s.find<QLineEdit>("tableNameField"), QStringLiteral("t"));
        type(entry(s, 0).name, QStringLiteral("c"));
        // Opening the screen has read the list once. Clearing the record here makes the later
        // count of 0 or 1 speak only of the reload.
        s.servers.primary.clearRequests();
        s.button("createTableButton")->click();
        // The reply has no delay, so it may already have been handled. Either the button is still
        // disabled or the one message has arrived.
        QVERIFY(!s.button("createTableButton")->isEnabled() || s.messages.size() == 1);
        QVERIFY(s.waitForMessages(1));
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(s.lastMessage().startsWith(message.chopped(1)), qPrintable(s.lastMessage()));
        else
            QCOMPARE(s.lastMessage(), message);
        QCOMPARE(int(s.lastKind()), kind);
        // The table name and the column name are reset together or kept together, as the row's
        // reset value says.
        QCOMPARE(s.find<QLineEdit>("tableNameField")->text(), reset ? QString() : QStringLiteral("t"));
        QCOMPARE(entry(s, 0).name->text(), reset ? QString() : QStringLiteral("c"));
        // A reload starts after the message, so counting before the screen is idle could miss it.
        QVERIFY(s.idle());
        QCOMPARE(s.servers.primary.countTo(kSchemaListScript), reloads ? 1 : 0);
        QVERIFY(s.button("createTableButton")->isEnabled());
    }

    // Follows the statement editor from an empty field through a statement that works and one that
    // fails, checking the effect in the database as well as the message.
    void statementsRunOnTheRealDatabase()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.idle());
        auto* field = s.find<QPlainTextEdit>("sqlField");
        QCOMPARE(field->placeholderText(), DatabaseBackupPage::statementHint());
        QVERIFY(field->placeholderText().startsWith(QStringLiteral("Mfano:\nCREATE TABLE wanachama_test (\n")));

        s.button("runSqlButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Andika SQL syntax kwanza."));
        // An empty field is answered by the screen itself, with no request made.
        QCOMPARE(s.servers.primary.countTo(kSqlScript), 0);

        // Blank lines around the statement are not sent; the statement stays in the field.
        const QString typed = QStringLiteral("\n\n  CREATE TABLE ziara (id INTEGER PRIMARY KEY, mahali TEXT NOT NULL)  \n\n");
        // The padding has line breaks and spaces on both sides. The body below starts at CREATE
        // and ends at the closing bracket, while the blanks inside the statement stay.
        field->setPlainText(typed);
        s.servers.primary.clearRequests();
        s.button("runSqlButton")->click();
        QVERIFY(s.waitForMessages(2));
        QCOMPARE(s.servers.primary.requestsTo(kSqlScript).first().body,
                 QByteArray(R"j({"requester_user_id":7,"sql":"CREATE TABLE ziara (id INTEGER PRIMARY KEY, mahali TEXT NOT NULL)"})j"));
        QCOMPARE(s.lastMessage(), QStringLiteral("SQL imetekelezwa"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
        QCOMPARE(field->toPlainText(), typed);
        QVERIFY(tableExists(*s.database, QStringLiteral("ziara")));
        QVERIFY(waitUntil([&] { return s.tableCombo()->findText(QStringLiteral("ziara")) >= 0; }));

        // The server's refusal carries its error.
        field->setPlainText(QStringLiteral("ALTER TABLE haipo ADD COLUMN x INT"));
        s.button("runSqlButton")->click();
        QVERIFY(s.waitForMessages(3));
        // The text is built from two parts of the reply, the message and the error, joined by a
        // colon and a space.
        QCOMPARE(s.lastMessage(), QStringLiteral("SQL imeshindikana: no such table: haipo"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);

        // "Weka Mfano" puts the sample in place of the whole text.
        s.button("sampleSqlButton")->click();
        // The failed ALTER statement was still in the field, so equality shows that the sample
        // replaced it and was not added to it. The sample is only compared here, not run.
        QCOMPARE(field->toPlainText(), DatabaseBackupPage::sampleStatement());
        QCOMPARE(field->toPlainText().split(QLatin1Char('\n')).size(), 6);
        QVERIFY(field->toPlainText().startsWith(QStringLiteral("CREATE TABLE table_jipya (\n  id INT(11) NOT NULL AUTO_INCREMENT,")));
    }

    // These rows fix how the shown text is built: the message or its fallback, then a colon and
    // the error if there is one. The fallback differs from the creation form, which says
    // "Imefanikiwa" or "Imeshindikana".
    void statementReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reloads");
        const int ok = int(SnackBar::Kind::Success), bad = int(SnackBar::Kind::Error);
        QTest::newRow("message and error") << R"j({"success":false,"message":"Imeshindikana","error":"syntax error"})j"
                                           << "Imeshindikana: syntax error" << bad << false;
        // A missing message and a null one both take the fallback text, while an empty string in
        // the row after them is shown as it is.
        QTest::newRow("success without message") << R"j({"success":true})j" << "Hakuna ujumbe kutoka server" << ok << true;
        QTest::newRow("null message") << R"j({"success":true,"message":null})j" << "Hakuna ujumbe kutoka server" << ok << true;
        QTest::newRow("empty message stays empty") << R"j({"success":true,"message":""})j" << "" << ok << true;
        // A null error counts as none, so the text is just "M" with no colon after it.
        QTest::newRow("null error") << R"j({"success":false,"message":"M","error":null})j" << "M" << bad << false;
        // The error need not be a string: the number 5 is written out as text after the fallback
        // message.
        QTest::newRow("error without message") << R"j({"success":false,"error":5})j" << "Hakuna ujumbe kutoka server: 5" << bad << false;
        // Answered 200 with an answer that cannot be read: the statement ran. Read and dropped: it
        // may have run. Either way the list of tables is read again.
        const int done = int(SnackBar::Kind::Warning);
        // The number 42 parses as JSON but is no object, so success cannot be read from it and the
        // result stays uncertain.
        QTest::newRow("not an object") << R"j(42)j" << kSqlRanUnread << done << true;
        QTest::newRow("not JSON") << "<b>500</b>" << kSqlRanUnread << done << true;
        QTest::newRow("dropped") << "drop" << "Hatukupata jibu kamili la server: huenda SQL hii tayari imetekelezwa. Angalia tables kabla ya kujaribu tena."
                                 << bad << true;
    }
    void statementReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(bool, reloads);
        DatabaseScreen s;
        s.servers.primary.route(kSchemaListScript, FakeReply::json(Json{{"success", true}, {"tables", Json::array()}}));
        s.servers.primary.route(kSqlScript, reply == QLatin1String("drop") ? FakeReply::drop()
                                                                           : FakeReply::text(reply.toUtf8(), 200, "application/json"));
        s.open();
        QVERIFY(s.idle());
        // The statement's text does not matter here, as a scripted reply answers it and no
        // database is behind the route.
        s.find<QPlainTextEdit>("sqlField")->setPlainText(QStringLiteral("DROP TABLE x"));
        s.servers.primary.clearRequests();
        s.button("runSqlButton")->click();
        // No event loop runs between the click and this check, so the button must be disabled and
        // relabelled within the click itself, before any reply can be handled.
        QVERIFY(!s.button("runSqlButton")->isEnabled());
        QCOMPARE(s.button("runSqlButton")->text(), QStringLiteral("Inatekeleza SQL..."));
        QVERIFY(s.waitForMessages(1));
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(s.lastMessage().startsWith(message.chopped(1)), qPrintable(s.lastMessage()));
        else
            QCOMPARE(s.lastMessage(), message);
        QCOMPARE(int(s.lastKind()), kind);
        QVERIFY(s.idle());
        QCOMPARE(s.servers.primary.countTo(kSchemaListScript), reloads ? 1 : 0);
        // The label returns to normal after every outcome, including a dropped connection.
        QCOMPARE(s.button("runSqlButton")->text(), QStringLiteral("Tekeleza SQL"));
    }

    // While a creation runs, Enter in its fields and its button send no second one; while a
    // statement runs, its button sends no second one.
    void secondTriggerWhileTheRequestRunsSendsNothing()
    {
        DatabaseScreen s;
        s.servers.primary.route(kSchemaListScript, FakeReply::json(Json{{"success", true}, {"tables", Json::array()}}));
        // The delay of 400 ms keeps each request running while the extra presses arrive. The
        // refusals also leave the form in place, so tableName stays a live field.
        s.servers.primary.route(kCreateScript, FakeReply::json(Json{{"success", false}}).after(400));
        s.servers.primary.route(kSqlScript, FakeReply::json(Json{{"success", false}}).after(400));
        s.open();
        QVERIFY(s.idle());
        auto* tableName = s.find<QLineEdit>("tableNameField");
        type(tableName, QStringLiteral("t"));
        type(entry(s, 0).name, QStringLiteral("id"));
        QTest::keyClick(tableName, Qt::Key_Return);
        // The further triggers come only once the server has the first request, so they fall
        // within its running time.
        QVERIFY(s.servers.primary.waitForRequestsTo(kCreateScript, 1));
        QTest::keyClick(tableName, Qt::Key_Return);
        QTest::keyClick(entry(s, 0).name, Qt::Key_Return);
        QTest::mouseClick(s.button("createTableButton"), Qt::LeftButton);

        // The statement is started without waiting for the creation's reply: a running creation
        // does not block the other tool.
        s.find<QPlainTextEdit>("sqlField")->setPlainText(QStringLiteral("DROP TABLE x"));
        QTest::mouseClick(s.button("runSqlButton"), Qt::LeftButton);
        QVERIFY(s.servers.primary.waitForRequestsTo(kSqlScript, 1));
        QTest::mouseClick(s.button("runSqlButton"), Qt::LeftButton);
        QTest::keyClick(s.button("runSqlButton"), Qt::Key_Space);
        // One message is due from each tool. The counts are read after the screen is idle, so an
        // extra request would have been recorded by then.
        QVERIFY(s.waitForMessages(2));
        QVERIFY(s.idle());
        QCOMPARE(s.servers.primary.countTo(kCreateScript), 1);
        QCOMPARE(s.servers.primary.countTo(kSqlScript), 1);
    }

    void noRequesterIdRefusesBothTools()
    {
        DatabaseScreen s;
        // The user has the admin role and the schema permission but no id, so the missing id alone
        // must cause both refusals.
        s.open(Json{{"role", "admin"}, {"permissions", "db_schema_manage"}});
        // The form is filled in properly, so the message cannot come from the checks on empty
        // names.
        type(s.find<QLineEdit>("tableNameField"), QStringLiteral("t"));
        type(entry(s, 0).name, QStringLiteral("c"));
        s.button("createTableButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Huna ruhusa ya kuunda table za database."));
        s.find<QPlainTextEdit>("sqlField")->setPlainText(QStringLiteral("DROP TABLE t"));
        s.button("runSqlButton")->click();
        QVERIFY(s.waitForMessages(2));
        QCOMPARE(s.lastMessage(), QStringLiteral("Huna ruhusa ya kutumia SQL editor."));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        // The total covers every script, so opening the screen without an id must not ask for the
        // list of tables either.
        QCOMPARE(s.servers.primary.requests().size(), 0);
    }

    void backEndRefusesAUserWithoutTheRight()
    {
        // The client sends what it is given; the real back-end checks the requester itself.
        DatabaseScreen s;
        s.useDatabase(10);
        s.open(adminUser(8)); // an id the back-end does not know as an administrator
        QVERIFY(s.idle());
        // The list of tables is refused to this user as well, so the combo stays empty although
        // the database has tables.
        QCOMPARE(s.tableCombo()->count(), 0);
        s.find<QPlainTextEdit>("sqlField")->setPlainText(QStringLiteral("DROP TABLE bidhaa"));
        s.button("runSqlButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Huna ruhusa ya kutumia zana za database."));
        // The table still being there shows that the back-end refused before running the
        // statement, and did not merely answer with an error.
        QVERIFY(tableExists(*s.database, QStringLiteral("bidhaa")));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the .moc include that follows must stay and match
// this file's name.
KELMO_TEST(TestDatabaseSchema)
#include "tst_database_schema.moc"
