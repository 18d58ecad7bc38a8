// The database browser: the table list, pages of rows, the row edit dialog and row deletion,
// mostly against the development back-end's real SQLite database.
#include "database_screen.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <limits>

using testing_support::waitUntil;

namespace {

// The script names serve twice: as the routes that canned replies are set on, and as the filter
// when recorded requests are counted or read back. A name that changes on the server has to change
// here, or the counts of zero further down would pass for the wrong reason.
const QString kBrowserListScript = QStringLiteral("db_list_tables.php");
const QString kRowsScript = QStringLiteral("db_get_table_rows.php");
const QString kUpdateScript = QStringLiteral("db_update_row.php");
const QString kDeleteScript = QStringLiteral("db_delete_row.php");

// Asks SQLite directly over the back-end's own connection, past the screen and its HTTP replies,
// so a test can check what was stored and not just what is displayed. A query without a result row
// gives an invalid QVariant.
QVariant scalar(const DevDatabase& db, const QString& query)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    q.exec(query);
    return q.next() ? q.value(0) : QVariant();
}

// Looks the overlay up anew on each call, so no pointer is held across the closing of the dialog.
// Tests poll for null here to learn that it has gone.
QWidget* editDialog(const DatabaseScreen& s)
{
    return s.overlay("editRowDialog");
}

// The line edits share one object name and are told apart by their "column" property. Null means
// the dialog has no field for that column, which is how a test checks that the key can't be
// edited. The dialog must be open, since its pointer is used unchecked.
QLineEdit* editField(const DatabaseScreen& s, const QString& column)
{
    for (QLineEdit* f : editDialog(s)->findChildren<QLineEdit*>(QStringLiteral("editRowField")))
        if (f->property("column").toString() == column)
            return f;
    return nullptr;
}

// Needs an open dialog that holds a button of this object name. QPushButton::click() does nothing
// on a disabled button, so a test that goes on to wait for a message also shows that the button
// was enabled.
void pressDialogButton(const DatabaseScreen& s, const char* name)
{
    editDialog(s)->findChild<QPushButton*>(QString::fromLatin1(name))->click();
}

// Finds a row by its displayed text, so tests need not assume the order in which a page lists its
// rows. It searches the page on screen, not the whole table; the first match wins, and -1 means no
// match.
int rowOf(const DatabaseScreen& s, const QString& column, const QString& value)
{
    for (int r = 0; r < s.rowCount(); ++r)
        if (s.cell(r, column) == value)
            return r;
    return -1;
}

// Builds a successful reply of the rows script for tests that don't use the real database. A JSON
// null for offset or key leaves that field out of the reply instead of sending null; an offset of
// 0 is not null and so is sent.
Json page(const QString& table, qint64 total, const Json& offset, const QStringList& columns, const Json& rows, const Json& key)
{
    Json cols = Json::array();
    for (const QString& c : columns)
        cols.push_back(json::str(c));
    Json reply{{"success", true}, {"table", json::str(table)}, {"columns", cols}, {"rows", rows}, {"total", total}};
    if (!offset.is_null())
        reply["offset"] = offset;
    if (!key.is_null())
        reply["primary_key"] = key;
    return reply;
}

} // namespace

// Each test builds its own DatabaseScreen and gives it either the real back-end, through
// useDatabase(), or canned replies, through route(), before open() starts the first requests. It
// then waits for rows, acts through the widgets, waits again for a message or for idle, and
// compares the requests, the screen and at times the database. Requests pile up from the opening
// on, so tests clear them before the action whose requests they count. Qt Test calls a slot ending
// in _data first, to fill the rows that the slot of the same name runs on.
class TestDatabaseBrowser : public QObject {
    Q_OBJECT

private slots:
    // By keyboard alone: the table is one stop of the Tab order (a page of 100 rows does not
    // hold the focus cell by cell, so the paging buttons stay in reach), the arrows move
    // inside it, Enter edits the current row and Delete on its Actions cell deletes it.
    void theTableIsOneTabStop()
    {
        DatabaseScreen s;
        // With 250 rows wanachama is longer than one page of 100, so Next is enabled and can take
        // the focus. Previous is disabled on the first page and therefore no stop of the Tab
        // order.
        s.useDatabase(250);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        s.choose(QStringLiteral("wanachama"));
        QVERIFY(s.waitForRows(QStringLiteral("wanachama")));
        DatabaseRowsView* view = s.rowsView();
        QPushButton* next = s.button("nextPageButton");
        QVERIFY(next->isEnabled() && !s.button("previousPageButton")->isEnabled());

        // Load Rows is the stop just before the table, so one Tab must land on the view and the
        // next one on the Next button. If the view used Tab to walk its cells, the second Tab
        // would stay inside it.
        s.button("loadRowsButton")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(waitUntil([&] { return view->hasFocus(); }));
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY2(waitUntil([&] { return next->hasFocus(); }),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString()));
        QTest::keyClick(next, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(waitUntil([&] { return view->hasFocus(); }));

        // The arrows: two rows down; Enter edits that row.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        // The current cell starts in row 0, so two presses give index 2. The ids of this table
        // start at 1, which makes that row id 3, the one named in the dialog's title and in the
        // delete request below.
        QCOMPARE(view->currentIndex().row(), 2);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(s.waitForOverlay("editRowDialog"));
        QVERIFY(editDialog(s)->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text().endsWith(QStringLiteral("[id=3]")));
        // The key goes to whatever has the focus inside the dialog. Closing must hand the focus
        // back to the table, or a keyboard user would lose the row; the current row must survive
        // too, as the Delete below acts on it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !editDialog(s) && view->hasFocus(); }));

        // End reaches the Actions cell of the row; Delete there deletes the row at once.
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().column(), view->rowsModel()->actionsColumn());
        // Opening and choosing have already sent requests; after this, the first one to the delete
        // script is the one caused by the key.
        s.servers.primary.clearRequests();
        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY(s.servers.primary.waitForRequestsTo(kDeleteScript, 1));
        QCOMPARE(s.servers.primary.requestsTo(kDeleteScript).first().json()["primary_value"], Json("3"));
    }

    void pagesOfARealTable()
    {
        DatabaseScreen s;
        s.useDatabase(250);
        s.open();
        // The first table is chosen and shown at once.
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        QStringList tables;
        for (int i = 0; i < s.tableCombo()->count(); ++i)
            tables << s.tableCombo()->itemText(i);
        // The whole list is compared, in order, so an extra entry fails as well as a missing one.
        // The order matters to the screen: its first entry is the table shown on opening.
        QCOMPARE(tables, (QStringList{"bidhaa", "kumbukumbu", "matawi", "wanachama"}));

        // Drops the requests made for bidhaa while opening, so that first() below is the request
        // for wanachama.
        s.servers.primary.clearRequests();
        s.choose(QStringLiteral("wanachama"));
        QVERIFY(s.waitForRows(QStringLiteral("wanachama")));
        // The raw bytes are compared, which fixes the order of the fields and their types too:
        // limit and offset go out as numbers, not as texts.
        QCOMPARE(s.servers.primary.requestsTo(kRowsScript).first().body,
                 QByteArray(R"j({"requester_user_id":7,"table_name":"wanachama","limit":100,"offset":0})j"));
        QCOMPARE(s.header(), QStringLiteral("Rows: 250 | Offset: 0 | Limit: 100 | PK: id"));
        QCOMPARE(s.rowCount(), 100);
        QCOMPARE(s.cell(0, QStringLiteral("id")), QStringLiteral("1"));
        QVERIFY(!s.button("previousPageButton")->isEnabled());
        QVERIFY(s.button("nextPageButton")->isEnabled());

        // One click and the state expected after it. The steps build on each other, starting from
        // offset 0, so their order can't be changed freely.
        struct Step {
            const char* button;
            int offset;
            int rows;
            bool previous, next;
        };
        // 250 rows in pages of 100 start at 0, 100 and 200, and the last page holds 50. At 200 the
        // next page would start at 300, past the total, so Next goes off; back at 0 Previous goes
        // off.
        const Step steps[] = {{"nextPageButton", 100, 100, true, true},
                              {"nextPageButton", 200, 50, true, false},
                              {"previousPageButton", 100, 100, true, true},
                              {"previousPageButton", 0, 100, false, true}};
        for (const Step& step : steps) {
            s.servers.primary.clearRequests();
            s.button(step.button)->click();
            QVERIFY(s.idle());
            QCOMPARE(s.servers.primary.requestsTo(kRowsScript).first().json()["offset"], Json(step.offset));
            QCOMPARE(s.header(), QStringLiteral("Rows: 250 | Offset: %1 | Limit: 100 | PK: id").arg(step.offset));
            QCOMPARE(s.rowCount(), step.rows);
            // The ids run from 1 without gaps, so the first id on a page is its offset plus one:
            // 101 at offset 100. This shows that the rows changed along with the header.
            QCOMPARE(s.cell(0, QStringLiteral("id")), QString::number(step.offset + 1));
            QCOMPARE(s.button("previousPageButton")->isEnabled(), step.previous);
            QCOMPARE(s.button("nextPageButton")->isEnabled(), step.next);
        }
    }

    void cellsShowNullRealsAndTheActionsColumn()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        // This table's key is a text column called code, not an integer id, so the header must
        // take the name from the reply.
        QCOMPARE(s.header(), QStringLiteral("Rows: 6 | Offset: 0 | Limit: 100 | PK: code"));
        const DatabaseRowsModel* m = s.rowsView()->rowsModel();
        QStringList headers;
        for (int c = 0; c < m->columnCount(); ++c)
            headers << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // Actions is no column of the table: the model adds it after the real ones, to carry the
        // edit and delete buttons of a row.
        QCOMPARE(headers, (QStringList{"code", "jina", "bei", "kiasi", "maelezo", "Actions"}));
        const int row = rowOf(s, QStringLiteral("code"), QStringLiteral("BIB-002"));
        QVERIFY(row >= 0);
        // Values are shown with the type they have in the reply: a real keeps its fraction, an
        // integer has none, and a NULL is spelled out so that it can't be mistaken for an empty
        // text.
        QCOMPARE(s.cell(row, QStringLiteral("bei")), QStringLiteral("12500.5"));
        QCOMPARE(s.cell(row, QStringLiteral("kiasi")), QStringLiteral("15"));
        QCOMPARE(s.cell(row, QStringLiteral("maelezo")), QStringLiteral("NULL"));
        // A whole-valued real keeps its ".0", which tells it apart from an integer such as the 15
        // above.
        QCOMPARE(s.cell(rowOf(s, QStringLiteral("code"), QStringLiteral("BIB-001")), QStringLiteral("bei")), QStringLiteral("25000.0"));
        QCOMPARE(s.rowsView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(s.rowsView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(s.rowsView()->height(), 440);
        QVERIFY(!s.shown("noDataText"));
    }

    void editSendsChangedTextsAndKeepsTheRest()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        // The row index is kept for the check after the save: the update leaves the key alone and
        // the same page is loaded again, so the row stays where it was.
        const int row = rowOf(s, QStringLiteral("code"), QStringLiteral("BIB-002"));
        s.pressAction(row, DatabaseRowActionsDelegate::Edit);
        QVERIFY(s.waitForOverlay("editRowDialog"));
        QCOMPARE(editDialog(s)->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Edit Row (bidhaa) [code=BIB-002]"));
        QVERIFY(!editField(s, QStringLiteral("code"))); // the key is not edited
        QCOMPARE(editField(s, QStringLiteral("jina"))->text(), QStringLiteral("Biblia ya Watoto"));
        QCOMPARE(editField(s, QStringLiteral("bei"))->text(), QStringLiteral("12500.5"));
        QCOMPARE(editField(s, QStringLiteral("maelezo"))->text(), QString()); // NULL shows empty
        // Two fields are changed, one a text and one a number; bei and maelezo are left alone, so
        // the request can show how touched and untouched values differ.
        editField(s, QStringLiteral("jina"))->setText(QStringLiteral("Biblia ya Watoto (picha)"));
        editField(s, QStringLiteral("kiasi"))->setText(QStringLiteral("16"));
        // Cleared before saving, so that the single request to the rows script counted below is
        // the reload that follows the save.
        s.servers.primary.clearRequests();
        pressDialogButton(s, "saveEditButton");
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Row imebadilishwa"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
        // An edited field goes out as the text typed, hence "16" in quotes. An untouched one goes
        // back with the JSON value it came with: bei stays the number 12500.5 and maelezo stays
        // null, although its field showed an empty text. The key is sent beside row_data, not in
        // it.
        QCOMPARE(s.servers.primary.requestsTo(kUpdateScript).first().body,
                 QByteArray(R"j({"requester_user_id":7,"table_name":"bidhaa","primary_key":"code","primary_value":"BIB-002",)j"
                            R"j("row_data":{"jina":"Biblia ya Watoto (picha)","bei":12500.5,"kiasi":"16","maelezo":null}})j"));
        // The page is reloaded at the same offset, and the database kept the NULL and the real.
        QVERIFY(s.idle());
        // idle() comes first because the message can appear before the reload has ended; counting
        // earlier could miss the request.
        QCOMPARE(s.servers.primary.countTo(kRowsScript), 1);
        QCOMPARE(s.cell(row, QStringLiteral("jina")), QStringLiteral("Biblia ya Watoto (picha)"));
        // typeof() tells a stored NULL from an empty text, which the displayed value of the field
        // could not. Saving an unrelated column must not turn one into the other.
        QCOMPARE(scalar(*s.database, QStringLiteral("SELECT typeof(maelezo) FROM bidhaa WHERE code = 'BIB-002'")).toString(), QStringLiteral("null"));
        QCOMPARE(scalar(*s.database, QStringLiteral("SELECT typeof(bei) FROM bidhaa WHERE code = 'BIB-002'")).toString(), QStringLiteral("real"));
        QCOMPARE(scalar(*s.database, QStringLiteral("SELECT kiasi FROM bidhaa WHERE code = 'BIB-002'")).toInt(), 16);
    }

    void typedIntoANullFieldSendsTheText()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        s.pressAction(rowOf(s, QStringLiteral("code"), QStringLiteral("KAL-2027")), DatabaseRowActionsDelegate::Edit);
        QVERIFY(s.waitForOverlay("editRowDialog"));
        // This row's price is NULL, so its field starts out empty and the typed digits are its
        // whole text.
        QTest::keyClicks(editField(s, QStringLiteral("bei")), QStringLiteral("3500"));
        QTest::keyClick(editField(s, QStringLiteral("bei")), Qt::Key_Return); // Enter saves
        QVERIFY(s.waitForMessages(1));
        const Json data = s.servers.primary.requestsTo(kUpdateScript).first().json()["row_data"];
        // The typed price goes out as the text "3500" in place of the null, while the untouched
        // kiasi keeps its JSON number 200.
        QCOMPARE(data, (Json{{"jina", "Kalenda 2027"}, {"bei", "3500"}, {"kiasi", 200}, {"maelezo", "Bei bado"}}));
        QCOMPARE(scalar(*s.database, QStringLiteral("SELECT bei FROM bidhaa WHERE code = 'KAL-2027'")).toDouble(), 3500.0);
    }

    void cancelledEditSendsNothing_data()
    {
        // Three ways to leave the dialog without saving; each must drop the typed change.
        QTest::addColumn<QString>("how");
        QTest::newRow("Ghairi") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("click outside") << "outside";
    }
    void cancelledEditSendsNothing()
    {
        QFETCH(QString, how);
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        s.pressAction(0, DatabaseRowActionsDelegate::Edit);
        QVERIFY(s.waitForOverlay("editRowDialog"));
        // A changed field makes the check count: there is now something that a wrongly handled
        // close could send.
        editField(s, QStringLiteral("jina"))->setText(QStringLiteral("Imebadilika"));
        if (how == QLatin1String("button"))
            pressDialogButton(s, "cancelEditButton");
        else if (how == QLatin1String("escape"))
            QTest::keyClick(editField(s, QStringLiteral("jina")), Qt::Key_Escape);
        else
            QTest::mouseClick(s.nav.findChild<QWidget*>(QStringLiteral("overlayBarrier")), Qt::LeftButton, {}, QPoint(5, 5));
        // The dialog may close a moment after the event, so this polls for it. The qWait(0) that
        // follows lets queued events run, so that a request or message posted by the closing would
        // have its chance to appear before the checks for none.
        QVERIFY(waitUntil([&] { return !editDialog(s); }));
        QTest::qWait(0);
        QCOMPARE(s.servers.primary.countTo(kUpdateScript), 0);
        QVERIFY(s.messages.isEmpty());
    }

    void editGoesToTheTableOfThePageOnScreen()
    {
        // The page of bidhaa is on screen; matawi is chosen while the dialog is open.
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        // The dialog has to remember the table, key column and key value it was opened with.
        // Reading them from the screen when saving would send MSH-5 to matawi, whose key is id.
        s.pressAction(rowOf(s, QStringLiteral("code"), QStringLiteral("MSH-5")), DatabaseRowActionsDelegate::Edit);
        QVERIFY(s.waitForOverlay("editRowDialog"));
        s.choose(QStringLiteral("matawi"));
        QVERIFY(s.waitForRows(QStringLiteral("matawi")));
        // The field is still there although the page underneath now shows matawi: the dialog keeps
        // the columns of the row it was opened on.
        editField(s, QStringLiteral("kiasi"))->setText(QStringLiteral("450"));
        pressDialogButton(s, "saveEditButton");
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Row imebadilishwa"));
        const Json body = s.servers.primary.requestsTo(kUpdateScript).first().json();
        QCOMPARE(body["table_name"], Json("bidhaa"));
        QCOMPARE(body["primary_key"], Json("code"));
        QCOMPARE(body["primary_value"], Json("MSH-5"));
        QCOMPARE(scalar(*s.database, QStringLiteral("SELECT kiasi FROM bidhaa WHERE code = 'MSH-5'")).toInt(), 450);
    }

    void deleteGoesToThePageOnScreenWhileAnotherTableLoads()
    {
        DatabaseScreen s;
        // The first table of the list is loaded on opening, so mali is on screen before watu is
        // chosen.
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"mali", "watu"}}}));
        s.servers.primary.route(kRowsScript, [](const RecordedRequest& r) {
            // The reply for watu is held back for 600 ms, which keeps mali's rows on screen while
            // the combo box already names watu. The two tables have different key columns, so a
            // mix-up would show in the delete request.
            if (r.json()["table_name"] == Json("watu"))
                return FakeReply::json(page("watu", 1, 0, {"uid", "jina"}, Json::array({{{"uid", "u1"}, {"jina", "A"}}}), "uid")).after(600);
            return FakeReply::json(page("mali", 2, 0, {"mali_id", "aina"},
                                        Json::array({{{"mali_id", 11}, {"aina", "Gari"}}, {{"mali_id", 12}, {"aina", "Nyumba"}}}), "mali_id"));
        });
        s.servers.primary.route(kDeleteScript, FakeReply::json(Json{{"success", true}}));
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("mali")));
        s.choose(QStringLiteral("watu"));
        QVERIFY(!s.button("loadRowsButton")->isEnabled()); // watu's page is on its way
        // Row 1 of the page on screen is mali_id 12. The delete must follow the page the user
        // sees, not the table chosen in the combo box.
        s.pressAction(1, DatabaseRowActionsDelegate::Delete);
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Imefutwa"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
        // The key arrived as the number 12 and goes out as the text "12".
        QCOMPARE(s.servers.primary.requestsTo(kDeleteScript).first().body,
                 QByteArray(R"j({"requester_user_id":7,"table_name":"mali","primary_key":"mali_id","primary_value":"12"})j"));
    }

    void onePressDeletesTheRow()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        s.choose(QStringLiteral("matawi"));
        QVERIFY(s.waitForRows(QStringLiteral("matawi")));
        QCOMPARE(s.header(), QStringLiteral("Rows: 40 | Offset: 0 | Limit: 100 | PK: id"));
        s.pressAction(2, DatabaseRowActionsDelegate::Delete);
        QVERIFY(s.waitForMessages(1));
        // The message is already there and no overlay is open: the delete went through without
        // asking for a confirmation.
        QVERIFY(!s.overlay("confirmDialog") && s.nav.overlays().isEmpty());
        QCOMPARE(s.lastMessage(), QStringLiteral("Row imefutwa"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
        QCOMPARE(s.servers.primary.requestsTo(kDeleteScript).first().json()["primary_value"], Json("3"));
        // The message comes before the reload ends, so the header is polled. The trailing space in
        // the prefix keeps a count such as 390 from matching.
        QVERIFY(waitUntil([&] { return s.header().startsWith(QStringLiteral("Rows: 39 ")); }));
        // Index 2 held id 3; with that row gone the next one, id 4, has moved up into its place.
        QCOMPARE(s.cell(2, QStringLiteral("id")), QStringLiteral("4"));
        QCOMPARE(scalar(*s.database, QStringLiteral("SELECT COUNT(*) FROM matawi WHERE id = 3")).toInt(), 0);
    }

    // The second half of a double-click on a delete button, after the first half's delete has
    // reloaded the page and the next row has moved up under the pointer. The widgets see it as
    // a press and the double-click, or the double-click alone, each followed by a release.
    void doubleClickDeletesOneRow_data()
    {
        // Both event sequences have to be covered, because a handler that ignores one of them
        // could still take the other for a new press.
        QTest::addColumn<bool>("pressBeforeDoubleClick");
        QTest::newRow("press, double-click, release") << true;
        QTest::newRow("double-click, release") << false;
    }
    void doubleClickDeletesOneRow()
    {
        QFETCH(bool, pressBeforeDoubleClick);
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        s.choose(QStringLiteral("matawi"));
        QVERIFY(s.waitForRows(QStringLiteral("matawi")));
        // In an item view the viewport receives the mouse events, so they are sent there and the
        // position is in its coordinates.
        QWidget* viewport = s.rowsView()->viewport();
        // Worked out once, before the first delete, and used again afterwards: the same point lies
        // on the button of id 3 at first and on that of id 4 after the reload.
        const QPoint at = s.actionPoint(2, DatabaseRowActionsDelegate::Delete);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        // Waits until the page is reloaded and the delete button works again. With the button
        // still disabled, the second half of the double-click would be ignored for that reason and
        // the test would show nothing.
        QVERIFY(waitUntil([&] {
            return s.header().startsWith(QStringLiteral("Rows: 39 ")) && s.idle(0)
                && s.rowsView()->actions()->isEnabled(DatabaseRowActionsDelegate::Delete);
        }));
        QCOMPARE(s.cell(2, QStringLiteral("id")), QStringLiteral("4"));
        if (pressBeforeDoubleClick)
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        // A delete would have started at once (its button is disabled while one runs).
        QVERIFY(s.rowsView()->actions()->isEnabled(DatabaseRowActionsDelegate::Delete));
        QVERIFY(s.idle());
        // The requests were not cleared in this test, so the count covers the first click too: one
        // delete in total, for id 3, with id 4 still in the table.
        QCOMPARE(s.servers.primary.countTo(kDeleteScript), 1);
        QCOMPARE(s.servers.primary.requestsTo(kDeleteScript).first().json()["primary_value"], Json("3"));
        QCOMPARE(scalar(*s.database, QStringLiteral("SELECT COUNT(*) FROM matawi WHERE id = 4")).toInt(), 1);
    }

    // A press and a release on different buttons make no press of either.
    void pressAndReleaseOnDifferentButtonsDoNothing_data()
    {
        QTest::addColumn<int>("pressRow");
        QTest::addColumn<int>("pressButton");
        QTest::addColumn<int>("releaseRow");
        QTest::addColumn<int>("releaseButton");
        const int edit = DatabaseRowActionsDelegate::Edit, del = DatabaseRowActionsDelegate::Delete;
        // The first case keeps the button and changes the row, the second keeps the row and
        // changes the button, so both parts of the position have to match. Both end on a delete
        // button: acting on the release alone would send a request.
        QTest::newRow("delete of one row, released on the next row's") << 0 << del << 1 << del;
        QTest::newRow("edit, released on the same row's delete") << 1 << edit << 1 << del;
    }
    void pressAndReleaseOnDifferentButtonsDoNothing()
    {
        QFETCH(int, pressRow);
        QFETCH(int, pressButton);
        QFETCH(int, releaseRow);
        QFETCH(int, releaseButton);
        DatabaseScreen s;
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"t"}}}));
        s.servers.primary.route(kRowsScript, FakeReply::json(page("t", 2, 0, {"id"}, Json::array({{{"id", 1}}, {{"id", 2}}}), "id")));
        s.servers.primary.route(kDeleteScript, FakeReply::json(Json{{"success", true}}));
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("t")));
        s.servers.primary.clearRequests();
        QWidget* viewport = s.rowsView()->viewport();
        // The table columns hold plain ints, as QFETCH needs a type known to Qt's meta-type
        // system, so the value is cast back to the enum here.
        const QPoint from = s.actionPoint(pressRow, DatabaseRowActionsDelegate::Button(pressButton));
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, s.actionPoint(releaseRow, DatabaseRowActionsDelegate::Button(releaseButton)));
        // The delete button is disabled as soon as a delete starts, so this catches one at once;
        // the count after idle() catches one that starts late.
        QVERIFY(s.rowsView()->actions()->isEnabled(DatabaseRowActionsDelegate::Delete));
        QVERIFY(s.nav.overlays().isEmpty());
        QVERIFY(s.idle());
        QCOMPARE(s.servers.primary.countTo(kDeleteScript), 0);
        // The same buttons still act on a press of their own.
        s.pressAction(releaseRow, DatabaseRowActionsDelegate::Button(releaseButton));
        // This also shows that the release point really lies on a working button, so the zero
        // above does not come from a missed target. Both data rows release on Delete; a row ending
        // on Edit would need a different check here.
        QVERIFY(s.servers.primary.waitForRequestsTo(kDeleteScript, 1));
    }

    // Next on one table, then another table chosen before that page arrives: the new table is
    // asked for, and shown at, its first page.
    void tableChosenWhileAPageLoadsStartsAtItsFirstPage()
    {
        DatabaseScreen s;
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"a", "b"}}}));
        s.servers.primary.route(kRowsScript, [](const RecordedRequest& r) {
            // As the server does: the page at the asked offset, empty past the end.
            const QString t = json::text(r.json()["table_name"]);
            const qint64 offset = r.json()["offset"].get<qint64>();
            const qint64 total = t == QLatin1String("a") ? 250 : 6;
            Json rows = Json::array();
            // At offset 100, table a gives k from 101 to 200. Table b has 6 rows, so the same
            // offset gives none: a request for b that wrongly kept the offset of a would show an
            // empty page.
            for (qint64 k = offset + 1; k <= std::min(total, offset + 100); ++k)
                rows.push_back({{"k", k}, {"t", json::str(t)}});
            // Pages past the first are held back for 400 ms, which leaves time to choose b while
            // the second page of a is still on its way.
            return FakeReply::json(page(t, total, offset, {"k", "t"}, rows, "k")).after(offset > 0 ? 400 : 0);
        });
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("a")));
        s.button("nextPageButton")->click();
        // The first request was for the opening page; waiting for the second makes sure that the
        // page of a is under way before b is chosen.
        QVERIFY(s.servers.primary.waitForRequestsTo(kRowsScript, 2));
        s.choose(QStringLiteral("b"));
        // Being idle is not enough, since the page of a may be on screen between two requests; the
        // value in column t says whose rows are shown.
        QVERIFY(waitUntil([&] { return s.idle(0) && s.cell(0, QStringLiteral("t")) == QLatin1String("b"); }));
        QCOMPARE(s.header(), QStringLiteral("Rows: 6 | Offset: 0 | Limit: 100 | PK: k"));
        QCOMPARE(s.rowCount(), 6);
        const QList<RecordedRequest> asked = s.servers.primary.requestsTo(kRowsScript);
        // Three requests: a at 0, a at 100 and b at 0. The late page of a must not cause a fourth,
        // nor may its offset pass to b.
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.last().json()["table_name"], Json("b"));
        QCOMPARE(asked.last().json()["offset"], Json(0));
        QVERIFY(!s.button("previousPageButton")->isEnabled());
    }

    void tableWithoutKeyOffersNoEdits()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        s.choose(QStringLiteral("kumbukumbu"));
        QVERIFY(s.waitForRows(QStringLiteral("kumbukumbu")));
        // A page whose table has no key ends in a bare "PK: ", unlike the "PK: -" shown before any
        // page has arrived.
        QCOMPARE(s.header(), QStringLiteral("Rows: 3 | Offset: 0 | Limit: 100 | PK: "));
        s.servers.primary.clearRequests();
        // Without a key a row can't be named in a request, so neither button may act. The check
        // below covers requests to any script, not just update and delete.
        s.pressAction(0, DatabaseRowActionsDelegate::Edit);
        s.pressAction(0, DatabaseRowActionsDelegate::Delete);
        QTest::qWait(0);
        QVERIFY(s.nav.overlays().isEmpty());
        QCOMPARE(s.servers.primary.requests().size(), 0);
    }

    void pageReplyFieldsAreReadLeniently_data()
    {
        QTest::addColumn<QString>("total");  // JSON, empty for none
        QTest::addColumn<QString>("offset"); // JSON, empty for none
        QTest::addColumn<QString>("header");
        // The header is the outcome checked for each row. In all of them the second reply follows
        // a first page that reported total 250 and offset 100.
        QTest::newRow("numbers") << "250" << "100" << "Rows: 250 | Offset: 100 | Limit: 100 | PK: id";
        QTest::newRow("texts") << "\"250\"" << "\"200\"" << "Rows: 250 | Offset: 200 | Limit: 100 | PK: id";
        QTest::newRow("no offset") << "250" << "" << "Rows: 250 | Offset: 0 | Limit: 100 | PK: id";
        // A missing offset and an unreadable one are treated differently: missing reads as 0, as
        // in the row above, while a text that is no number leaves the 100 set by the first page.
        QTest::newRow("offset not a number keeps 100") << "250" << "\"mia\"" << "Rows: 250 | Offset: 100 | Limit: 100 | PK: id";
        // A missing total does not fall back on the 250 of the page before; it reads as 0.
        QTest::newRow("no total") << "" << "0" << "Rows: 0 | Offset: 0 | Limit: 100 | PK: id";
        // A total written as a real is not taken for an integer, even when it is whole: 250.0
        // reads as 0, while the text "250" two cases of this table earlier counts as 250.
        QTest::newRow("real total") << "250.0" << "0" << "Rows: 0 | Offset: 0 | Limit: 100 | PK: id";
    }
    void pageReplyFieldsAreReadLeniently()
    {
        QFETCH(QString, total);
        QFETCH(QString, offset);
        QFETCH(QString, header);
        DatabaseScreen s;
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"", "t", 5}}}));
        int calls = 0;
        s.servers.primary.route(kRowsScript, [&](const RecordedRequest& r) {
            // The first page sets the offset to 100; the second reply is the case under test.
            Json reply{{"success", true}, {"columns", {"id", "", "b"}}, {"rows", {{{"id", 1}, {"b", nullptr}}, 7, "x"}}, {"primary_key", "id"}};
            // The call count tells the opening page from the reply under test. It is also what the
            // wait below looks at, so that the header is not compared while the first page is
            // still the one shown.
            if (calls++ == 0) {
                reply["total"] = 250;
                reply["offset"] = 100;
            } else {
                // The texts are parsed as JSON, so the quotes inside a data row decide between a
                // number and a text in the reply.
                if (!total.isEmpty())
                    reply["total"] = *json::tryParse(total);
                if (!offset.isEmpty())
                    reply["offset"] = *json::tryParse(offset);
                Q_UNUSED(r);
            }
            return FakeReply::json(reply);
        });
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("t")));
        QStringList tables;
        for (int i = 0; i < s.tableCombo()->count(); ++i)
            tables << s.tableCombo()->itemText(i);
        QCOMPARE(tables, (QStringList{"t", "5"})); // empty names dropped
        QCOMPARE(s.header(), QStringLiteral("Rows: 250 | Offset: 100 | Limit: 100 | PK: id"));
        s.button("loadRowsButton")->click();
        QVERIFY(waitUntil([&] { return calls == 2 && s.idle(0); }));
        QCOMPARE(s.header(), header);
        QCOMPARE(s.rowCount(), 1); // elements that are no objects are skipped
        // A column without a name is dropped, and the remaining ones keep their order.
        QCOMPARE(s.rowsView()->rowsModel()->columns(), (QStringList{"id", "b"}));
        QCOMPARE(s.cell(0, QStringLiteral("b")), QStringLiteral("NULL"));
    }

    // Offsets and totals near the 64-bit bounds: the page buttons must not wrap around (the
    // next offset past the end of the table is no page to offer).
    void pageButtonsAtTheBoundsOfTheNumbers_data()
    {
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        constexpr qint64 bottom = std::numeric_limits<qint64>::min();
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        // 50 rows are left at this offset, less than a page, so Next is off. Adding 100 to top -
        // 50 would pass the largest 64-bit value and wrap to a negative number, which would look
        // smaller than the total.
        QTest::newRow("last page of the largest table") << top << top - 50 << true << false;
        QTest::newRow("offset at the bound") << top << top << true << false;
        // Here the sum still fits: top - 101 + 100 is top - 1, one below the total, so one more
        // row remains and Next stays on.
        QTest::newRow("one page before the bound") << top << top - 101 << true << true;
        // The other end: a negative offset has no page before it, and subtracting 100 from the
        // lowest value would wrap to a large positive one.
        QTest::newRow("lowest offset") << qint64(250) << bottom << false << true;
    }
    void pageButtonsAtTheBoundsOfTheNumbers()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, offset);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        DatabaseScreen s;
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"t"}}}));
        // The offset is sent as a text and the total as a number, so both ways of reading have to
        // keep all 64 bits. Going through a double would round top - 50, and the header compared
        // below would show it.
        s.servers.primary.route(kRowsScript, FakeReply::json(page(QStringLiteral("t"), total, Json(QString::number(offset).toStdString()),
                                                                  {QStringLiteral("id")}, Json{{{"id", 1}}}, "id")));
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("t")));
        QCOMPARE(s.header(), QStringLiteral("Rows: %1 | Offset: %2 | Limit: 100 | PK: id").arg(QString::number(total), QString::number(offset)));
        QCOMPARE(s.button("previousPageButton")->isEnabled(), previous);
        QCOMPARE(s.button("nextPageButton")->isEnabled(), next);
        // The guard also keeps the lowest offset out of the subtraction below, where offset - 100
        // would overflow.
        if (previous) {
            // The page before is asked for where it starts, never past the bound.
            s.servers.primary.clearRequests();
            s.button("previousPageButton")->click();
            QVERIFY(s.idle());
            QCOMPARE(s.servers.primary.requestsTo(kRowsScript).first().json()["offset"], Json(offset - 100));
        }
    }

    void headerBeforeAnyPageAndAfterAnEmptyList()
    {
        DatabaseScreen s;
        int lists = 0;
        // The first call lists one table and later calls list none, as if the table had been
        // removed between two refreshes.
        s.servers.primary.route(kBrowserListScript, [&](const RecordedRequest&) {
            return FakeReply::json(Json{{"success", true}, {"tables", lists++ == 0 ? Json{"a"} : Json::array()}});
        });
        // The delay leaves a moment in which the list has arrived but no page has, which is when
        // the first header and the hint are checked.
        s.servers.primary.route(kRowsScript, FakeReply::json(page("a", 1, 0, {"k"}, Json::array({{{"k", 1}}}), "k")).after(400));
        s.open();
        QVERIFY(waitUntil([&] { return s.shown("pageHeader"); }));
        // The header appears with the list, filled with zeros and a dash for the key, since no
        // page has named one yet.
        QCOMPARE(s.header(), QStringLiteral("Rows: 0 | Offset: 0 | Limit: 100 | PK: -"));
        QVERIFY(s.shown("noDataText"));
        QCOMPARE(s.text("noDataText"), QStringLiteral("Hakuna data bado. Chagua table kisha bonyeza Load Rows."));
        QVERIFY(s.waitForRows(QStringLiteral("a")));
        QVERIFY(!s.shown("noDataText"));
        // The table went away: the page is cleared and the header hidden.
        s.button("refreshTablesButton")->click();
        // The second list has to have been asked for before idle counts; otherwise the check could
        // run before the refresh had begun.
        QVERIFY(waitUntil([&] { return lists == 2 && s.idle(0); }));
        QVERIFY(!s.shown("pageHeader"));
        QVERIFY(s.shown("noDataText"));
        QVERIFY(!s.shown("rowsTable"));
        QCOMPARE(s.tableCombo()->count(), 0);
    }

    void reloadingTheListKeepsTheTableOrFallsBack()
    {
        DatabaseScreen s;
        s.useDatabase(250);
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        s.choose(QStringLiteral("wanachama"));
        QVERIFY(s.waitForRows(QStringLiteral("wanachama")));
        s.button("nextPageButton")->click();
        QVERIFY(s.idle());
        s.servers.primary.clearRequests();
        s.button("refreshTablesButton")->click();
        QVERIFY(s.servers.primary.waitForRequestsTo(kRowsScript, 1));
        QVERIFY(s.idle());
        // The chosen table is still in the new list, so its page is loaded again where the user
        // was, at offset 100, and not from the start.
        QCOMPARE(s.servers.primary.requestsTo(kRowsScript).first().json()["offset"], Json(100));
        QCOMPARE(s.header(), QStringLiteral("Rows: 250 | Offset: 100 | Limit: 100 | PK: id"));

        // Dropped by a statement: the list comes back without it and the first table is shown.
        s.find<QPlainTextEdit>("sqlField")->setPlainText(QStringLiteral("DROP TABLE wanachama"));
        // Running a statement also reloads the table list, as it may have changed the tables; no
        // refresh is pressed here.
        s.button("runSqlButton")->click();
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("SQL imetekelezwa"));
        QVERIFY(s.waitForRows(QStringLiteral("bidhaa")));
        // The offset 100 belonged to the dropped table. The fallback must start at 0, because
        // bidhaa has 6 rows and nothing to show at 100.
        QCOMPARE(s.header(), QStringLiteral("Rows: 6 | Offset: 0 | Limit: 100 | PK: code"));
        QCOMPARE(s.tableCombo()->findText(QStringLiteral("wanachama")), -1);
    }

    void tableChosenDuringALoadGetsItsPage()
    {
        DatabaseScreen s;
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"a", "b"}}}));
        s.servers.primary.route(kRowsScript, [](const RecordedRequest& r) {
            const QString t = json::text(r.json()["table_name"]);
            // The reply for a is slow and the one for b immediate, so b is chosen while the very
            // first page is still loading. Each row carries its table's name, to tell whose page
            // ends up on screen.
            return FakeReply::json(page(t, 1, 0, {"k", "t"}, Json::array({{{"k", 1}, {"t", json::str(t)}}}), "k")).after(t == QLatin1String("a") ? 400 : 0);
        });
        s.open();
        // Choosing b before the request for a has gone out would test something else: a might then
        // not be asked for, and the count of two below would fail.
        QVERIFY(s.servers.primary.waitForRequestsTo(kRowsScript, 1));
        s.choose(QStringLiteral("b"));
        QVERIFY(waitUntil([&] { return s.idle(0) && s.rowCount() == 1 && s.cell(0, QStringLiteral("t")) == QLatin1String("b"); }));
        QCOMPARE(s.servers.primary.countTo(kRowsScript), 2);
        QCOMPARE(s.tableCombo()->currentText(), QStringLiteral("b"));
    }

    void noTableListWithoutARequesterId()
    {
        DatabaseScreen s;
        s.useDatabase(10);
        s.servers.primary.route(QStringLiteral("backup_database.php"), FakeReply::text("", 500));
        // The user has the admin role but no id. The rows request carries requester_user_id, so
        // the browser has nothing to send in its place and stays silent.
        s.open(Json{{"role", "admin"}});
        s.button("refreshTablesButton")->click();
        s.button("loadRowsButton")->click();
        // The backup is pressed last and serves as a marker: once its request has arrived, one
        // sent by the two earlier presses would be among the recorded requests as well. The total
        // of one shows that there was none.
        s.button("backupButton")->click();
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("backup_database.php"), 1));
        QCOMPARE(s.servers.primary.requests().size(), 1);
        QCOMPARE(s.tableCombo()->count(), 0);
        QVERIFY(!s.shown("pageHeader"));
    }

    void saveAndDeleteReplies_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reply"); // "drop" or a body
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reloads");
        const int ok = int(SnackBar::Kind::Success), bad = int(SnackBar::Kind::Error), done = int(SnackBar::Kind::Warning);
        // Expected when the server answered 200 with something that is no JSON object: the request
        // got there, but its outcome is unknown, so this is a warning.
        const QString ranUnread = QStringLiteral("Ombi limefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia rows kabla ya kujaribu tena.");
        // Expected when the connection is dropped before a full reply: shown as an error, yet the
        // change may have been made, so it tells the user to look at the rows before trying again.
        const QString mayBeMade = QStringLiteral("Hatukupata jibu kamili la server: huenda mabadiliko ya row hii tayari yamefanyika. "
                                                 "Angalia rows kabla ya kujaribu tena.");
        QTest::newRow("save, success, no message") << kUpdateScript << R"j({"success":true})j" << "Imehifadhiwa" << ok << true;
        QTest::newRow("save, empty message") << kUpdateScript << R"j({"success":true,"message":""})j" << "Imehifadhiwa" << ok << true;
        QTest::newRow("save, refused") << kUpdateScript << R"j({"success":false})j" << "Imeshindikana" << bad << false;
        // Success has to be the JSON value true. The number 1 counts as a refusal, although the
        // server's message is still shown, and so does the text "true" below.
        QTest::newRow("save, success as 1") << kUpdateScript << R"j({"success":1,"message":"Sawa"})j" << "Sawa" << bad << false;
        QTest::newRow("save, success as text") << kUpdateScript << R"j({"success":"true"})j" << "Imeshindikana" << bad << false;
        // Answered 200 with an answer that cannot be read: the tool ran; the rows are read again.
        QTest::newRow("save, list") << kUpdateScript << R"j([true])j" << ranUnread << done << true;
        QTest::newRow("save, number message") << kUpdateScript << R"j({"success":true,"message":12})j" << "12" << ok << true;
        // Read and dropped: the change may be made; the rows are read again.
        QTest::newRow("save, dropped") << kUpdateScript << "drop" << mayBeMade << bad << true;
        QTest::newRow("save, not JSON") << kUpdateScript << "<html>" << ranUnread << done << true;
        QTest::newRow("delete, success") << kDeleteScript << R"j({"success":true})j" << "Imefutwa" << ok << true;
        QTest::newRow("delete, refused with text") << kDeleteScript << R"j({"success":false,"message":"Imezuiwa"})j" << "Imezuiwa" << bad << false;
        QTest::newRow("delete, text reply") << kDeleteScript << R"j("ok")j" << ranUnread << done << true;
        // The rule for the last column, over both scripts: a clear refusal leaves the page alone,
        // while success or an unknown outcome reads the rows again, so that the screen does not
        // show a state that may be out of date.
        QTest::newRow("delete, dropped") << kDeleteScript << "drop" << mayBeMade << bad << true;
    }
    void saveAndDeleteReplies()
    {
        QFETCH(QString, script);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(bool, reloads);
        DatabaseScreen s;
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"t"}}}));
        s.servers.primary.route(kRowsScript, FakeReply::json(page("t", 1, 0, {"id", "v"}, Json::array({{{"id", 5}, {"v", "x"}}}), "id")));
        // Bodies are sent with status 200 and a JSON content type, even the HTML one, so the
        // screen has to judge by the content and can't rely on the header.
        s.servers.primary.route(script, reply == QLatin1String("drop") ? FakeReply::drop() : FakeReply::text(reply.toUtf8(), 200, "application/json"));
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("t")));
        s.servers.primary.clearRequests();
        if (script == kUpdateScript) {
            s.pressAction(0, DatabaseRowActionsDelegate::Edit);
            QVERIFY(s.waitForOverlay("editRowDialog"));
            // Saved without touching a field: the update is sent all the same, which is enough to
            // get the reply under test.
            pressDialogButton(s, "saveEditButton");
        } else {
            s.pressAction(0, DatabaseRowActionsDelegate::Delete);
        }
        QVERIFY(s.waitForMessages(1));
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(s.lastMessage().startsWith(message.chopped(1)) && s.lastMessage().size() > message.size(), qPrintable(s.lastMessage()));
        else
            QCOMPARE(s.lastMessage(), message);
        QCOMPARE(int(s.lastKind()), kind);
        QVERIFY(s.idle());
        // Counted from the clearing above, so the page loaded on opening is not included.
        QCOMPARE(s.servers.primary.countTo(kRowsScript), reloads ? 1 : 0);
        // The canned page holds its one row whatever is deleted, so the count stays 1 after a
        // reload too; it would fail if a failed save or delete emptied the table.
        QCOMPARE(s.rowCount(), 1);
    }

    void secondSaveOrDeleteWhileOneRunsDoesNothing()
    {
        DatabaseScreen s;
        s.servers.primary.route(kBrowserListScript, FakeReply::json(Json{{"success", true}, {"tables", {"t"}}}));
        s.servers.primary.route(kRowsScript, FakeReply::json(page("t", 2, 0, {"id"}, Json::array({{{"id", 1}}, {{"id", 2}}}), "id")));
        // The 300 ms delay keeps the first delete running while the second is pressed.
        s.servers.primary.route(kDeleteScript, FakeReply::json(Json{{"success", true}}).after(300));
        s.open();
        QVERIFY(s.waitForRows(QStringLiteral("t")));
        s.pressAction(0, DatabaseRowActionsDelegate::Delete);
        QVERIFY(!s.rowsView()->actions()->isEnabled(DatabaseRowActionsDelegate::Delete));
        // Pressed on the other row, so the lock has to cover the whole page and not just the row
        // being deleted.
        s.pressAction(1, DatabaseRowActionsDelegate::Delete);
        QVERIFY(s.waitForMessages(1));
        QVERIFY(s.idle());
        QCOMPARE(s.servers.primary.countTo(kDeleteScript), 1);
        // The lock must be lifted once the delete and its reload are over, or no further row could
        // be deleted.
        QVERIFY(s.rowsView()->actions()->isEnabled(DatabaseRowActionsDelegate::Delete));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it is
// included below, after the definition it depends on.
KELMO_TEST(TestDatabaseBrowser)
#include "tst_database_browser.moc"
