/*
 * Runs the database screen: backup download, table creation, an SQL editor and a browser that
 * edits and deletes rows. The constructor builds four cards; from then on handlers change plain
 * state and call `refresh`, which copies it into the widgets. Each request is a coroutine with its
 * own flag, set before the wait and cleared after it, and a guarded pointer tells whether the page
 * outlived the wait. Changes to rows, tables and statements go through `AddressWalk`, which tells
 * a refused request from one whose effect is unknown; after an unknown one the data is read again.
 */
#include "database_backup_page.h"

#include "admin/database_rows_view.h"
#include "core/address_walk.h"
#include "core/server_config.h"
#include "core/theme_provider.h"
#include "core/signed_in_user.h"
#include "platform/app_error.h"
#include "platform/file_dialogs.h"
#include "platform/file_placement.h"
#include "platform/http_client.h"
#include "platform/http_download.h"
#include "platform/json_bounds.h"
#include "ui/app_icons.h"
#include "ui/tab_order.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDefaultBackupTimeout = 120s;
// Shared by all pages of the process and read when a backup starts, so a change does not touch a
// download already running. The other requests carry their own limits as literals.
std::chrono::milliseconds g_backupTimeout = kDefaultBackupTimeout;

const QString kDefaultBackupName = QStringLiteral("kelmo_backup.sql");

// A reply text that is not JSON fails as an answer that cannot be read.
Json decodeReply(const QString& text)
{
    return json::parse(text);
}

// One post of a schema tool (create a table, run SQL): a JSON object is its answer, whatever
// the status; anything else is not (a 2xx so answered: the tool ran).
QCoro::Task<AddressWalk::Outcome> sendSchemaTool(QString script, Json body, std::chrono::milliseconds timeout)
{
    // `Accept` here says no more than that the tool answered: {"success": false} is accepted as
    // well, and the caller reads `success` for itself. This differs from the rule in
    // `postRowChange`, where such an answer is a refusal.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
        const std::optional<Json> decoded = json::tryParse(reply.body);
        return decoded && decoded->is_object() ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
    };
    co_return co_await AddressWalk::sendOne(
        HttpRequest::postJson(QUrl(ServerConfig::primaryServerRoot() + script), json::dumpUtf8(body), timeout), script, rule);
}

QLabel* titleLabel(const QString& text, const QString& objectName)
{
    return ui::boldLabel(text, nullptr, objectName, 1.15);
}

QLabel* textLabel(const QString& objectName)
{
    return ui::plainLabel(QString(), nullptr, objectName);
}

QFrame* makeCard(const QString& objectName, QVBoxLayout*& layout)
{
    auto* card = new QFrame();
    card->setObjectName(objectName);
    card->setProperty("outlinedCard", true);
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    return card;
}

ui::BusyButton* makeButton(const QString& text, const QString& objectName, bool primary)
{
    auto* b = new ui::BusyButton(text);
    b->setObjectName(objectName);
    // Plain push buttons are outlined; `primary` ones are filled.
    if (primary)
        ui::setVariant(b, QStringLiteral("primary"));
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(18, 18));
    return b;
}

// A caption above a field.
QWidget* captioned(const QString& caption, QWidget* field)
{
    auto* box = new QWidget();
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    // The caption names its field: a field scrolled into sight brings its caption with it.
    QLabel* label = ui::toneLabel(caption, QStringLiteral("muted"));
    // The field must exist already, since the label only points at it; the returned box becomes
    // the parent of both.
    label->setBuddy(field);
    l->addWidget(label);
    l->addWidget(field);
    return box;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Constants

const QStringList& DatabaseBackupPage::columnTypes()
{
    // The order matters: the index of a type here is its index in each row's combo box. VARCHAR
    // stands first because index 0 is what `refresh` falls back on for a type it does not find.
    static const QStringList types{"VARCHAR", "INT",      "BIGINT",  "DECIMAL", "TEXT",   "LONGTEXT", "DATE",
                                   "DATETIME", "TIMESTAMP", "TINYINT", "BOOLEAN", "DOUBLE", "FLOAT"};
    return types;
}

QString DatabaseBackupPage::sampleStatement()
{
    return QStringList{QStringLiteral("CREATE TABLE table_jipya ("), QStringLiteral("  id INT(11) NOT NULL AUTO_INCREMENT,"),
                       QStringLiteral("  jina VARCHAR(150) NOT NULL,"),
                       QStringLiteral("  created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"),
                       QStringLiteral("  PRIMARY KEY (id)"), QStringLiteral(");")}
        .join(QLatin1Char('\n'));
}

QString DatabaseBackupPage::statementHint()
{
    // Works on a copy, so the hint names another table than the text the sample button inserts,
    // while the columns stay the same in both.
    return QStringLiteral("Mfano:\n") + QString(sampleStatement()).replace(QStringLiteral("table_jipya"), QStringLiteral("wanachama_test"));
}

QString DatabaseBackupPage::_suggestedBackupName(const QByteArray& contentDisposition)
{
    // Takes what follows `filename=` up to a quote or semicolon: `attachment; filename="jan.sql"`
    // gives jan.sql, with or without the quotes. A header without that part, or an empty one,
    // gives the default name.
    static const QRegularExpression pattern(QStringLiteral("filename=\"?([^\";]+)\"?"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(contentDisposition));
    if (!match.hasMatch())
        return kDefaultBackupName;
    // Only the last part of the name: the server names the file, never the folder.
    QString name = match.captured(1);
    // Backslashes become slashes first, so one split serves both kinds of path: `a\b/jan.sql` ends
    // as jan.sql. A name ending in a slash leaves nothing, and "." and ".." name folders, so those
    // three fall back on the default.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return kDefaultBackupName;
    return name;
}

void DatabaseBackupPage::setBackupTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_backupTimeout = timeout;
}

void DatabaseBackupPage::resetBackupTimeout()
{
    g_backupTimeout = kDefaultBackupTimeout;
}

// ---------------------------------------------------------------------------------------
// Screen

DatabaseBackupPage::DatabaseBackupPage(Json currentUser, QWidget* parent)
    : PageScaffold(QStringLiteral("Database Backup"), parent)
    , m_currentUser(std::move(currentUser))
{
    setObjectName(QStringLiteral("databaseBackupPage"));
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    // The four builders create the buttons and fields that the rest of this constructor and
    // `refresh` use without a null test, so they come first.
    layout->addWidget(_buildBackupSection());
    layout->addWidget(_buildSchemaSection());
    layout->addWidget(_buildSqlEditorSection());
    layout->addWidget(_buildDataBrowserSection());
    layout->addStretch(1);

    // The buttons that start a request show their own progress while it runs and keep the
    // focus, so a second Space or Enter presses nothing else.
    m_backupButton->setIdleText(QStringLiteral("Pakua Backup ya Database"));
    m_backupButton->setBusyText(QStringLiteral("Inapakua backup..."));
    m_createTableButton->setIdleText(QStringLiteral("Tengeneza Table"));
    m_createTableButton->setBusyText(QStringLiteral("Inaunda table..."));
    m_runSqlButton->setIdleText(QStringLiteral("Tekeleza SQL"));
    m_runSqlButton->setBusyText(QStringLiteral("Inatekeleza SQL..."));
    // These four keep their caption while busy; the turning circle alone shows the progress, and
    // the button's words do not change under the user.
    m_refreshTablesButton->setBusyText(m_refreshTablesButton->idleText());
    m_loadRowsButton->setBusyText(m_loadRowsButton->idleText());
    m_previousButton->setBusyText(m_previousButton->idleText());
    m_nextButton->setBusyText(m_nextButton->idleText());
    applyIcons();
    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, this, [this] { applyIcons(); });

    // The form starts with one blank column, and the code keeps at least one from here on. Ids
    // come from a counter that only rises, so a new draft never takes the id of a removed one.
    _schemaColumns.push_back(SchemaColumnDraft{m_nextColumnId++});
    refresh();
    m_backupButton->setFocus();
    // Without the right to manage the schema the browser is disabled, so no table list is asked
    // for. With it, the list is fetched and the rows of its first table follow.
    if (_canCreateTable())
        _loadDbTables();
}

DatabaseBackupPage::~DatabaseBackupPage() = default;

// Icons are painted in a fixed colour, so a theme change has to set them again. On the first call
// there are no column rows yet; `rebuildColumnRows` gives later rows their icon itself.
void DatabaseBackupPage::applyIcons()
{
    const style::Colours& c = style::colours();
    // Filled buttons carry their icons in the colour of their text, the outlined ones in the
    // theme's text colour.
    m_backupButton->setIdleIcon(ui::icon(ui::Icon::Download, c.onFill));
    m_createTableButton->setIdleIcon(ui::icon(ui::Icon::Table, c.onFill));
    m_runSqlButton->setIdleIcon(ui::icon(ui::Icon::Play, c.onFill));
    m_refreshTablesButton->setIdleIcon(ui::icon(ui::Icon::Refresh, c.text));
    m_loadRowsButton->setIdleIcon(ui::icon(ui::Icon::TableRows, c.onFill));
    for (const ColumnRow& row : m_columnRows)
        row.remove->setIcon(ui::icon(ui::Icon::Delete, c.error));
}

// The one condition behind the schema, SQL and browser cards: an admin, or a user holding
// `db_schema_manage`. `refresh` uses it to enable the controls, and the request methods ask it
// again before they send.
bool DatabaseBackupPage::_canCreateTable() const
{
    if (signed_in_user::isAdminIgnoringCase(m_currentUser))
        return true;
    return signed_in_user::permissions(m_currentUser).contains(QStringLiteral("db_schema_manage"));
}

// Callers take zero or less as no usable user. The id goes along with the table, row and statement
// requests as `requester_user_id`.
qint64 DatabaseBackupPage::_requesterUserId() const
{
    return signed_in_user::id(m_currentUser);
}

// ---------------------------------------------------------------------------------------
// Cards

QFrame* DatabaseBackupPage::_buildBackupSection()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = makeCard(QStringLiteral("backupCard"), l);
    l->addWidget(titleLabel(QStringLiteral("Pakua Backup ya Database"), QStringLiteral("backupTitle")));
    QLabel* text = textLabel(QStringLiteral("backupText"));
    text->setText(QStringLiteral("Bonyeza kitufe hapa chini kupakua SQL backup ya database na kuhifadhi kwenye kifaa chako."));
    l->addWidget(text);
    m_backupButton = makeButton(QString(), QStringLiteral("backupButton"), true);
    m_backupButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_backupButton, &QPushButton::clicked, this, [this] { _downloadBackup(); });
    l->addWidget(m_backupButton);
    return card;
}

QFrame* DatabaseBackupPage::_buildSchemaSection()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = makeCard(QStringLiteral("schemaCard"), l);
    l->addWidget(titleLabel(QStringLiteral("Tengeneza Table ya Database"), QStringLiteral("schemaTitle")));
    m_schemaText = textLabel(QStringLiteral("schemaText"));
    l->addWidget(m_schemaText);

    m_tableNameField = new QLineEdit();
    m_tableNameField->setObjectName(QStringLiteral("tableNameField"));
    m_tableNameField->setPlaceholderText(QStringLiteral("mfano: wanachama_wapya"));
    connect(m_tableNameField, &QLineEdit::returnPressed, this, [this] { _createTable(); });
    l->addWidget(captioned(QStringLiteral("Jina la Table"), m_tableNameField));

    l->addWidget(titleLabel(QStringLiteral("Columns"), QStringLiteral("columnsHeading")));
    // Left empty here; `rebuildColumnRows` fills it when `refresh` finds that the drafts and the
    // drawn rows differ.
    m_columnsLayout = new QVBoxLayout();
    m_columnsLayout->setSpacing(8);
    l->addLayout(m_columnsLayout);

    auto* buttons = new QHBoxLayout();
    m_addColumnButton = makeButton(QStringLiteral("Ongeza Column"), QStringLiteral("addColumnButton"), false);
    connect(m_addColumnButton, &QPushButton::clicked, this, [this] { _addColumn(); });
    buttons->addWidget(m_addColumnButton);
    buttons->addStretch(1);
    m_createTableButton = makeButton(QString(), QStringLiteral("createTableButton"), true);
    connect(m_createTableButton, &QPushButton::clicked, this, [this] { _createTable(); });
    buttons->addWidget(m_createTableButton);
    l->addLayout(buttons);
    return card;
}

QFrame* DatabaseBackupPage::_buildSqlEditorSection()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = makeCard(QStringLiteral("sqlCard"), l);
    l->addWidget(titleLabel(QStringLiteral("Andika SQL Syntax"), QStringLiteral("sqlTitle")));
    m_sqlText = textLabel(QStringLiteral("sqlText"));
    l->addWidget(m_sqlText);

    m_sqlField = new QPlainTextEdit();
    m_sqlField->setObjectName(QStringLiteral("sqlField"));
    m_sqlField->setPlaceholderText(statementHint());
    // Tab moves on to the next control and does not put a tab character into the statement, so the
    // keyboard can leave the editor.
    m_sqlField->setTabChangesFocus(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_sqlField->setFont(mono);
    // 8 lines high, growing with the text to 14.
    auto fitHeight = [this] {
        // A plain text edit's document gives its height in lines, not pixels, so it can be clamped
        // as a line count. With 20 lines, a line spacing of 16 and a margin of 4, the height is 14
        // * 16 + 2 * 4 + 14 = 246 pixels; an empty editor gets 8 * 16 + 8 + 14 = 150.
        const int lines = std::clamp(int(m_sqlField->document()->size().height()), 8, 14);
        const QFontMetrics fm(m_sqlField->font());
        m_sqlField->setFixedHeight(lines * fm.lineSpacing() + 2 * int(m_sqlField->document()->documentMargin()) + 14);
    };
    connect(m_sqlField, &QPlainTextEdit::textChanged, this, fitHeight);
    fitHeight();
    // The line above the editor tells what it takes: it comes into sight with it.
    m_sqlText->setBuddy(m_sqlField);
    l->addWidget(m_sqlField);

    auto* buttons = new QHBoxLayout();
    m_sampleButton = makeButton(QStringLiteral("Weka Mfano"), QStringLiteral("sampleSqlButton"), false);
    connect(m_sampleButton, &QPushButton::clicked, this, [this] { m_sqlField->setPlainText(sampleStatement()); });
    buttons->addWidget(m_sampleButton);
    buttons->addStretch(1);
    m_runSqlButton = makeButton(QString(), QStringLiteral("runSqlButton"), true);
    connect(m_runSqlButton, &QPushButton::clicked, this, [this] { _runSqlSyntax(); });
    buttons->addWidget(m_runSqlButton);
    l->addLayout(buttons);
    return card;
}

QFrame* DatabaseBackupPage::_buildDataBrowserSection()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = makeCard(QStringLiteral("browserCard"), l);
    l->addWidget(titleLabel(QStringLiteral("Database Browser"), QStringLiteral("browserTitle")));
    m_browserText = textLabel(QStringLiteral("browserText"));
    l->addWidget(m_browserText);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    m_tableCombo = new QComboBox();
    m_tableCombo->setObjectName(QStringLiteral("tableCombo"));
    m_tableCombo->setMinimumWidth(220);
    m_tableCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // `activated` is sent for a choice by the user and not when `refresh` sets the index, so
    // redrawing the card starts no load. Picking the table already shown sends it too, and reads
    // that table again from its first row.
    connect(m_tableCombo, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            chooseTable(m_tableCombo->itemText(index));
    });
    controls->addWidget(captioned(QStringLiteral("Table"), m_tableCombo), 1);
    m_refreshTablesButton = makeButton(QStringLiteral("Refresh Tables"), QStringLiteral("refreshTablesButton"), false);
    connect(m_refreshTablesButton, &QPushButton::clicked, this, [this] { _loadDbTables(); });
    controls->addWidget(m_refreshTablesButton, 0, Qt::AlignBottom);
    m_loadRowsButton = makeButton(QStringLiteral("Load Rows"), QStringLiteral("loadRowsButton"), true);
    connect(m_loadRowsButton, &QPushButton::clicked, this, [this] { _loadTableRows(false); });
    controls->addWidget(m_loadRowsButton, 0, Qt::AlignBottom);
    l->addLayout(controls);

    m_pageHeader = textLabel(QStringLiteral("pageHeader"));
    QFont hf = m_pageHeader->font();
    hf.setWeight(QFont::DemiBold);
    m_pageHeader->setFont(hf);
    l->addWidget(m_pageHeader);

    m_noDataText = textLabel(QStringLiteral("noDataText"));
    m_noDataText->setText(QStringLiteral("Hakuna data bado. Chagua table kisha bonyeza Load Rows."));
    l->addWidget(m_noDataText);

    m_rowsView = new DatabaseRowsView();
    m_rowsView->setObjectName(QStringLiteral("rowsTable"));
    m_rowsView->setFixedHeight(440);
    connect(m_rowsView->actions(), &DatabaseRowActionsDelegate::pressed, this,
            [this](int row, DatabaseRowActionsDelegate::Button button) {
                // The row number comes from the view and is checked against the model before it is
                // used to fetch the record.
                if (row < 0 || row >= m_rowsView->rowsModel()->rowCount())
                    return;
                // The record is copied, and the two coroutines take it by value: they wait for a
                // dialog or the server, and a page loaded meanwhile would otherwise change the row
                // under them.
                const Json copy = m_rowsView->rowsModel()->rowAt(row);
                if (button == DatabaseRowActionsDelegate::Edit)
                    _showEditRowDialog(copy);
                else
                    _deleteRow(copy);
            });
    l->addWidget(m_rowsView);

    auto* paging = new QHBoxLayout();
    m_previousButton = makeButton(QStringLiteral("Previous"), QStringLiteral("previousPageButton"), false);
    m_nextButton = makeButton(QStringLiteral("Next"), QStringLiteral("nextPageButton"), false);
    connect(m_previousButton, &QPushButton::clicked, this, [this] {
        // Steps back one page and stops at zero, for the server may have reported an offset
        // smaller than a page. The header shows the new offset at once, and `false` tells the load
        // to keep it.
        _offset = std::max<qint64>(json::saturatingAdd(_offset, -kPageSize), 0);
        refresh();
        _loadTableRows(false);
    });
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        // The button is enabled only while the next offset lies below the total, so the last page
        // offers no step. The sum is held at the integer bound if it would overflow.
        _offset = json::saturatingAdd(_offset, kPageSize);
        refresh();
        _loadTableRows(false);
    });
    paging->addWidget(m_previousButton);
    paging->addWidget(m_nextButton);
    paging->addStretch(1);
    l->addLayout(paging);
    return card;
}

// The counter tells a running load that its page is no longer wanted. If rows are loading,
// `_loadTableRows` returns at once here; the running load then sees the changed counter when it
// ends and fetches this table itself.
void DatabaseBackupPage::chooseTable(const QString& table)
{
    ++m_tableChoice;
    _selectedTable = table;
    _offset = 0;
    refresh();
    if (!table.isEmpty())
        _loadTableRows(true);
}

// ---------------------------------------------------------------------------------------
// Column entries

void DatabaseBackupPage::_addColumn()
{
    // `refresh` sees an id that has no row and rebuilds the rows in the order of the drafts, so
    // the last row is the new one and its name field can take the focus.
    _schemaColumns.push_back(SchemaColumnDraft{m_nextColumnId++});
    refresh();
    if (!m_columnRows.empty())
        m_columnRows.back().name->setFocus();
}

void DatabaseBackupPage::_removeColumn(int index)
{
    // The last column stays, which keeps the form from having no entry at all; an index outside
    // the list is ignored.
    if (_schemaColumns.size() <= 1 || index < 0 || index >= int(_schemaColumns.size()))
        return;
    _schemaColumns.erase(_schemaColumns.begin() + index);
    refresh();
}

// Replaces the drawn rows with new ones, one for each draft and in the same order. It leaves them
// blank: `refresh`, its caller, fills in the values and the enabled state right after, and relies
// on row i belonging to draft i.
void DatabaseBackupPage::rebuildColumnRows()
{
    // A control of a row that has the focus (Enter in a column's name creates the table, which
    // empties the rows): the same control of the row drawn in its place gets it back.
    int focusedRow = -1;
    QString focusedName;
    // Read before the rows are deleted, since the focus is lost with its widget. The object name
    // finds the control again: it is the same in each row, so row index and name together mark the
    // place.
    if (QWidget* focus = QApplication::focusWidget())
        for (size_t i = 0; i < m_columnRows.size(); ++i)
            if (m_columnRows[i].box->isAncestorOf(focus)) {
                focusedRow = int(i);
                focusedName = focus->objectName();
            }
    for (ColumnRow& row : m_columnRows)
        delete row.box;
    m_columnRows.clear();

    // Looks the draft up by id on each use. A pointer or index kept in a handler would go stale,
    // because adding or removing a column can move the vector's elements; a draft that is gone
    // gives null and the edit is dropped.
    auto draftOf = [this](int id) -> SchemaColumnDraft* {
        for (auto& d : _schemaColumns)
            if (d.id == id)
                return &d;
        return nullptr;
    };
    for (const SchemaColumnDraft& draft : _schemaColumns) {
        ColumnRow row;
        row.id = draft.id;
        const int id = draft.id;
        row.box = new QFrame();
        row.box->setObjectName(QStringLiteral("columnEntry"));
        row.box->setProperty("tile", true);
        auto* v = new QVBoxLayout(row.box);
        v->setContentsMargins(10, 8, 10, 8);
        v->setSpacing(6);
        auto* first = new QHBoxLayout();
        first->setSpacing(8);
        row.name = new QLineEdit();
        row.name->setObjectName(QStringLiteral("columnNameField"));
        row.type = new QComboBox();
        row.type->setObjectName(QStringLiteral("columnTypeCombo"));
        row.type->addItems(columnTypes());
        row.length = new QLineEdit();
        row.length->setObjectName(QStringLiteral("columnLengthField"));
        row.length->setPlaceholderText(QStringLiteral("150 au 12,2"));
        row.remove = new QToolButton();
        row.remove->setObjectName(QStringLiteral("removeColumnButton"));
        row.remove->setToolTip(QStringLiteral("Ondoa column"));
        row.remove->setIcon(ui::icon(ui::Icon::Delete, style::colours().error));
        row.remove->setIconSize(QSize(20, 20));
        row.remove->setAutoRaise(true);
        first->addWidget(captioned(QStringLiteral("Column name"), row.name), 3);
        first->addWidget(captioned(QStringLiteral("Type"), row.type), 2);
        first->addWidget(captioned(QStringLiteral("Length"), row.length), 1);
        first->addWidget(row.remove, 0, Qt::AlignBottom);
        v->addLayout(first);
        auto* second = new QHBoxLayout();
        second->setSpacing(16);
        row.nullable = new QCheckBox(QStringLiteral("Nullable"));
        row.nullable->setObjectName(QStringLiteral("columnNullableBox"));
        row.unique = new QCheckBox(QStringLiteral("Unique"));
        row.unique->setObjectName(QStringLiteral("columnUniqueBox"));
        row.primary = new QCheckBox(QStringLiteral("Primary"));
        row.primary->setObjectName(QStringLiteral("columnPrimaryBox"));
        row.autoIncrement = new QCheckBox(QStringLiteral("Auto Increment"));
        row.autoIncrement->setObjectName(QStringLiteral("columnAutoIncrementBox"));
        for (QCheckBox* box : {row.nullable, row.unique, row.primary, row.autoIncrement})
            second->addWidget(box);
        second->addStretch(1);
        v->addLayout(second);

        // `textEdited` is sent for typing and not for `setText`, so filling the field from the
        // draft does not write back to it. No `refresh` is needed, as the field already shows what
        // was typed.
        connect(row.name, &QLineEdit::textEdited, this, [draftOf, id](const QString& t) {
            if (auto* d = draftOf(id))
                d->name = t;
        });
        connect(row.length, &QLineEdit::textEdited, this, [draftOf, id](const QString& t) {
            if (auto* d = draftOf(id))
                d->length = t;
        });
        connect(row.type, &QComboBox::activated, this, [this, draftOf, id](int index) {
            if (auto* d = draftOf(id))
                d->type = index >= 0 ? columnTypes().value(index, QStringLiteral("VARCHAR")) : QStringLiteral("VARCHAR");
            refresh();
        });
        // Makes one handler for each box from a pointer to the draft's member, so four boxes share
        // this code. `toggled` is also sent when code sets a box, which is why `refresh` blocks
        // the signal while it does so.
        auto flag = [this, draftOf, id](bool SchemaColumnDraft::*member) {
            return [this, draftOf, id, member](bool checked) {
                if (auto* d = draftOf(id))
                    d->*member = checked;
                refresh();
            };
        };
        connect(row.nullable, &QCheckBox::toggled, this, flag(&SchemaColumnDraft::nullable));
        connect(row.unique, &QCheckBox::toggled, this, flag(&SchemaColumnDraft::unique));
        connect(row.primary, &QCheckBox::toggled, this, flag(&SchemaColumnDraft::primary));
        connect(row.autoIncrement, &QCheckBox::toggled, this, flag(&SchemaColumnDraft::autoIncrement));
        // The index is found when the button is pressed: removing an earlier column moves the
        // later ones down, and an index captured at build time would then remove the wrong one.
        connect(row.remove, &QToolButton::clicked, this, [this, id] {
            for (size_t i = 0; i < _schemaColumns.size(); ++i)
                if (_schemaColumns[i].id == id) {
                    _removeColumn(int(i));
                    return;
                }
        });
        connect(row.name, &QLineEdit::returnPressed, this, [this] { _createTable(); });
        connect(row.length, &QLineEdit::returnPressed, this, [this] { _createTable(); });
        m_columnsLayout->addWidget(row.box);
        m_columnRows.push_back(row);
    }

    // Tab order follows the form top to bottom.
    QWidget* previous = m_tableNameField;
    for (const ColumnRow& row : m_columnRows)
        for (QWidget* w : std::initializer_list<QWidget*>{row.name, row.type, row.length, row.remove, row.nullable, row.unique,
                                                          row.primary, row.autoIncrement}) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    QWidget::setTabOrder(previous, m_addColumnButton);
    QWidget::setTabOrder(m_addColumnButton, m_createTableButton);
    if (focusedRow >= 0 && !m_columnRows.empty()) {
        // The index is held to the rows that remain: with the focus in the third row and one row
        // left after a created table, min(2, 0) picks the first. If the named control is missing
        // or disabled, the name field is taken.
        const ColumnRow& row = m_columnRows[std::min<size_t>(size_t(focusedRow), m_columnRows.size() - 1)];
        QWidget* same = row.box->findChild<QWidget*>(focusedName);
        ui::focusWhenShown(same && same->isEnabled() ? same : static_cast<QWidget*>(row.name));
    }
}

// ---------------------------------------------------------------------------------------
// State to widgets

namespace {

// A request button: busy while its request runs, else enabled when `enabled`. Only an idle
// button is disabled, so a busy one keeps the focus.
void setBusyOr(ui::BusyButton* button, bool busy, bool enabled)
{
    // Busy comes first and `enabled` is skipped while it lasts: a disabled widget loses the focus.
    // The call that ends the busy state brings the enabled state up to date.
    button->setBusy(busy);
    if (!busy)
        button->setEnabled(enabled);
}

} // namespace

// Copies the page's state into its widgets; handlers call it after each change of state. It starts
// no request, and repeated calls with the same state give the same picture.
void DatabaseBackupPage::refresh()
{
    const bool may = _canCreateTable();

    // Backup
    m_backupButton->setBusy(_isBackingUp);

    // Create table
    m_schemaText->setText(may ? QStringLiteral("Unda table mpya bila kuingia phpMyAdmin. Ruhusu admin au mwenye permission db_schema_manage.")
                              : QStringLiteral("Huna ruhusa ya kuunda table. Wasiliana na admin akupe permission db_schema_manage."));
    m_tableNameField->setEnabled(may);
    // Compares ids in order, so an added, removed or replaced column shows up even when the count
    // is the same, as when the form is emptied from one column to a fresh one. With equal ids the
    // widgets stay, and so do focus and cursor.
    bool sameRows = m_columnRows.size() == _schemaColumns.size();
    for (size_t i = 0; sameRows && i < m_columnRows.size(); ++i)
        sameRows = m_columnRows[i].id == _schemaColumns[i].id;
    if (!sameRows)
        rebuildColumnRows();
    for (size_t i = 0; i < m_columnRows.size(); ++i) {
        const ColumnRow& row = m_columnRows[i];
        const SchemaColumnDraft& d = _schemaColumns[i];
        // Set only when different, because `setText` moves the cursor to the end, which would
        // disturb someone typing in the middle of a name while another part of the page refreshes.
        if (row.name->text() != d.name)
            row.name->setText(d.name);
        if (row.length->text() != d.length)
            row.length->setText(d.length);
        {
            const QSignalBlocker b(row.type);
            // An unknown type gives -1 from `indexOf`, which `max` lifts to 0, so the box shows
            // VARCHAR and is never blank.
            row.type->setCurrentIndex(std::max<qsizetype>(columnTypes().indexOf(d.type), 0));
        }
        const std::pair<QCheckBox*, bool> boxes[] = {
            {row.nullable, d.nullable}, {row.unique, d.unique}, {row.primary, d.primary}, {row.autoIncrement, d.autoIncrement}};
        for (const auto& [box, value] : boxes) {
            // Without the blocker `setChecked` would send `toggled`, whose handler calls `refresh`
            // again from inside this loop.
            const QSignalBlocker b(box);
            box->setChecked(value);
            box->setEnabled(may);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{row.name, row.type, row.length, row.remove})
            w->setEnabled(may);
    }
    m_addColumnButton->setEnabled(may);
    setBusyOr(m_createTableButton, _isCreatingTable, may);

    // SQL editor
    m_sqlText->setText(may ? QStringLiteral("Tumia statement moja kwa wakati (mfano CREATE TABLE au ALTER TABLE).")
                           : QStringLiteral("Huna ruhusa ya kutumia SQL editor. Wasiliana na admin akupe db_schema_manage."));
    m_sqlField->setEnabled(may);
    m_sampleButton->setEnabled(may);
    setBusyOr(m_runSqlButton, _isRunningSql, may);

    // Browser
    m_browserText->setText(may ? QStringLiteral("Chagua table, ona data, hariri row au futa row.")
                               : QStringLiteral("Huna ruhusa ya kutumia Database Browser."));
    {
        const QSignalBlocker b(m_tableCombo);
        QStringList shown;
        for (int i = 0; i < m_tableCombo->count(); ++i)
            shown << m_tableCombo->itemText(i);
        // The combo is refilled only when the names differ from those it holds. The index is set
        // either way, and -1 shows no choice when no table is selected or the selected one is not
        // in the list.
        if (shown != _dbTables) {
            m_tableCombo->clear();
            m_tableCombo->addItems(_dbTables);
        }
        m_tableCombo->setCurrentIndex(_selectedTable ? int(_dbTables.indexOf(*_selectedTable)) : -1);
    }
    m_tableCombo->setEnabled(may);
    setBusyOr(m_refreshTablesButton, _isLoadingTables, may);
    setBusyOr(m_loadRowsButton, _isLoadingRows, may);

    m_pageHeader->setVisible(_selectedTable.has_value());
    m_pageHeader->setText(QStringLiteral("Rows: ") + QString::number(_totalRows) + QStringLiteral(" | Offset: ")
                          + QString::number(_offset) + QStringLiteral(" | Limit: ") + QString::number(kPageSize)
                          + QStringLiteral(" | PK: ") + (_primaryKey ? *_primaryKey : QStringLiteral("-")));
    m_noDataText->setVisible(_columnNames.isEmpty());
    m_rowsView->setVisible(!_columnNames.isEmpty());
    // The rows go to the view once for each page that arrives, not on each call of this method,
    // which also runs for a busy flag or an added column. Code that changes `_rows` or
    // `_columnNames` must clear `m_pageShown`, or the old page stays on screen.
    if (!m_pageShown) {
        m_rowsView->showPage(_columnNames, _rows);
        m_pageShown = true;
    }
    // The buttons inside the rows are painted by a delegate, which is no widget and cannot repaint
    // itself, so the viewport is updated after their state is set.
    m_rowsView->actions()->setEnabled(DatabaseRowActionsDelegate::Edit, !_isSavingRow);
    m_rowsView->actions()->setEnabled(DatabaseRowActionsDelegate::Delete, !_isDeletingRow);
    m_rowsView->viewport()->update();
    // While a page loads both page buttons are busy (the focused one keeps the focus); the end
    // of the range disables them only when none loads.
    setBusyOr(m_previousButton, _isLoadingRows, may && _offset > 0);
    // The offset and the total are the server's: the sum is held at the bound, not wrapped.
    setBusyOr(m_nextButton, _isLoadingRows, may && json::saturatingAdd(_offset, kPageSize) < _totalRows);

}

// ---------------------------------------------------------------------------------------
// Requests and replies
//
// A request's body is built in a named local before the awaited call: GCC 12 fails ("array
// used as initializer") on a braced Json (an initializer list) inside a co_await expression.

QCoro::Task<Json> DatabaseBackupPage::postTool(QString script, Json body, std::chrono::milliseconds timeout)
{
    // For the two reading tools. The status is not looked at: the body alone decides, and one that
    // is not JSON throws. The waiting coroutine owns `script` and `body`, as both are taken by
    // value.
    const HttpResponse response = co_await HttpClient::send(
        HttpRequest::postJson(QUrl(ServerConfig::primaryServerRoot() + script), json::dumpUtf8(body), timeout));
    co_return decodeReply(response.body);
}

// Reduces an answer to a success flag and a text that can be shown. The caller's words stand in
// for a missing message: {"success": true} with "Imefutwa" gives success and "Imefutwa", and
// {"success": false} gives the failure text. JSON that is not an object is a failure with a text
// of its own.
DatabaseBackupPage::ToolReply DatabaseBackupPage::readToolReply(const Json& reply, const QString& successText,
                                                                const QString& failureText)
{
    if (!reply.is_object())
        return {false, QStringLiteral("Jibu la server halieleweki")};
    ToolReply out;
    out.success = json::isTrue(json::field(reply, "success"));
    out.message = json::text(json::field(reply, "message"));
    if (out.message.isEmpty())
        out.message = out.success ? successText : failureText;
    return out;
}

// Sends an edit or a delete, shows its result and reads the rows again where they may have
// changed. The returned bool does not mean that the change worked: it says whether the page still
// exists. On false the caller must return without touching a member; on true it has to clear its
// own flag.
QCoro::Task<bool> DatabaseBackupPage::postRowChange(QString script, Json body, std::chrono::milliseconds timeout,
                                                    QString successText, QString failurePrefix)
{
    QPointer<DatabaseBackupPage> self = this;
    // A JSON object is the tool's answer whatever the status (its `success` says which);
    // anything else is not its answer.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
        const std::optional<Json> decoded = json::tryParse(reply.body);
        if (!decoded || !decoded->is_object())
            return AddressWalk::Verdict::MoveOn;
        return json::isTrue(json::field(*decoded, "success")) ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::Refusal;
    };
    // Declared outside the try block because the switch below needs it after the wait.
    AddressWalk::Outcome outcome;
    try {
        outcome = co_await AddressWalk::sendOne(
            HttpRequest::postJson(QUrl(ServerConfig::primaryServerRoot() + script), json::dumpUtf8(body), timeout), script, rule);
    } catch (const std::exception& e) {
        if (!self)
            co_return false;
        showMessage(failurePrefix + errorText(e), int(SnackBar::Kind::Default));
        co_return true;
    }
    if (!self)
        co_return false;
    bool reload = false;
    switch (outcome.result) {
    case AddressWalk::Result::Accepted:
    case AddressWalk::Result::Refused: {
        // Accepted and refused answers both have a JSON object as body and are read the same way.
        // Only `success` decides on the reload, since a refused change leaves the rows on screen
        // valid.
        const Json reply = json::tryParse(outcome.lastReply()->reply->body).value_or(Json());
        const ToolReply answer = readToolReply(reply, successText, QStringLiteral("Imeshindikana"));
        showToolReply(answer);
        reload = answer.success;
        break;
    }
    case AddressWalk::Result::DoneUnreadable:
        // The tool ran: the rows are read again, which shows what it did.
        showMessage(QStringLiteral("Ombi limefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                   "Angalia rows kabla ya kujaribu tena."),
                    int(SnackBar::Kind::Warning));
        reload = true;
        break;
    case AddressWalk::Result::Unknown:
        showMessage(QStringLiteral("Hatukupata jibu kamili la server: huenda mabadiliko ya row hii tayari yamefanyika. "
                                   "Angalia rows kabla ya kujaribu tena."),
                    int(SnackBar::Kind::Error));
        reload = true;
        break;
    case AddressWalk::Result::NotSent:
        // No answer is at hand, so `replyOrThrow` is called for the exception it throws, whose
        // text goes into the message. The request did not go out, and so nothing is read again.
        try {
            AddressWalk::replyOrThrow(outcome);
        } catch (const std::exception& e) {
            showMessage(failurePrefix + errorText(e), int(SnackBar::Kind::Default));
        }
        break;
    }
    if (reload) {
        // Keeps the offset, so the user stays on the page where the row was changed. If a load is
        // already running, this one returns at once.
        co_await _loadTableRows(false);
        if (!self)
            co_return false;
    }
    co_return true;
}

// `kind` is a value of `SnackBar::Kind` passed as an int, which callers cast and this method casts
// back.
void DatabaseBackupPage::showMessage(const QString& text, int kind)
{
    SnackBar::showFor(this, text, SnackBar::Kind(kind));
}

void DatabaseBackupPage::showToolReply(const ToolReply& reply)
{
    showMessage(reply.message, int(reply.success ? SnackBar::Kind::Success : SnackBar::Kind::Error));
}

// ---------------------------------------------------------------------------------------
// Backup

QCoro::Task<> DatabaseBackupPage::_downloadBackup()
{
    // Downloads to a temporary file, writes it through to disk, asks for a path and then moves the
    // file there. The path is asked for only once the data is complete, so a failed download never
    // touches an existing backup.
    if (_isBackingUp)
        co_return;
    QPointer<DatabaseBackupPage> self = this;
    _isBackingUp = true;
    refresh();

    // The reply goes to a private temporary file as it arrives; it is moved to the chosen
    // path once complete, or removed.
    auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kelmo_backup_XXXXXX.part"));
    try {
        if (!spool->open())
            throw AppError(QStringLiteral("Cannot create a temporary file: ") + spool->errorString());
        HttpRequest request =
            HttpRequest::get(QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("backup_database.php")), g_backupTimeout);
        const HttpDownloadResult reply = co_await HttpDownload::toDevice(std::move(request), *spool);
        if (!self)
            co_return;
        // The spool holds the reply's body whatever the status, so an error page would have been
        // written there too. The throw comes before the file dialog and lets the spool remove it.
        if (reply.status != 200)
            throw AppError(QStringLiteral("Server error: ") + QString::number(reply.status));
        // `flush` passes on what Qt still buffers; the sync after it makes the system write to the
        // disk. In the other order the sync would miss the last buffered bytes. It also needs the
        // file open, for the handle is valid only until `close`.
        if (!spool->flush())
            throw AppError(QStringLiteral("Cannot write the download: ") + spool->errorString());
        // The flush to disk waits for the disk (seconds on a busy one): on a worker, so the
        // window stays responsive. The spool stays open meanwhile (this frame owns it), and
        // nothing is asked or said before the bytes are on disk.
        const bool synced = co_await file_placement::syncToDiskInBackground(spool->handle());
        if (!self)
            co_return;
        if (!synced)
            throw AppError(QStringLiteral("Cannot write the download: ") + spool->errorString());

        FileDialogs::SaveOptions options;
        options.title = QStringLiteral("Hifadhi Database Backup");
        options.defaultFileName = _suggestedBackupName(reply.header("Content-Disposition"));
        options.extensions = {QStringLiteral("sql")};
        options.confirmOverwrite = true;
        const std::optional<QString> chosen = co_await FileDialogs::instance().saveFile(this, options);
        if (!self)
            co_return;
        QString path = chosen.value_or(QString());
        // A closed dialog gives no value, which becomes an empty path and is treated like one of
        // blanks only: as cancelled.
        bool cancelled = path.trimmed().isEmpty();
        // The test ignores case: "jan" becomes "jan.sql", while "jan.SQL" is kept as it is.
        if (!cancelled && !path.toLower().endsWith(QLatin1String(".sql"))) {
            path += QStringLiteral(".sql");
            // The dialog asked about the name as chosen; a file under the longer name is asked about here.
            if (QFileInfo::exists(path)) {
                // Answer 1 is the second button, "Badilisha". Any other value counts as no, and so
                // does the starting -1 when no navigator is found, so a file under the longer name
                // is not replaced unasked.
                int answer = -1;
                if (Navigator* nav = Navigator::of(this)) {
                    QList<Navigator::DialogButton> buttons;
                    buttons.append(Navigator::DialogButton{QStringLiteral("Hapana"), QStringLiteral("keepFileButton"), false});
                    buttons.append(Navigator::DialogButton{QStringLiteral("Badilisha"), QStringLiteral("replaceFileButton"), true});
                    const QString text = QStringLiteral("Faili hili tayari lipo: ") + path
                        + QStringLiteral("\nUnataka kulibadilisha kwa backup mpya?");
                    answer = co_await nav->showMessageDialog(QStringLiteral("Faili lipo tayari"), text, buttons, true,
                                                             QStringLiteral("replaceFileDialog"));
                }
                if (!self)
                    co_return;
                cancelled = answer != 1;
            }
        }
        if (cancelled) {
            showMessage(QStringLiteral("Umeghairi kuhifadhi backup."), int(SnackBar::Kind::Default));
        } else {
            const QString spoolPath = spool->fileName();
            // Closed before the move, because an open file cannot be moved on some systems,
            // Windows among them.
            spool->close();
            co_await file_placement::moveReplacing(spoolPath, path);
            // Switched off only after the move has succeeded. If the move throws, automatic
            // removal is still on and the temporary file goes away with the spool.
            spool->setAutoRemove(false);
            if (!self)
                co_return;
            showMessage(QStringLiteral("Backup imehifadhiwa: ") + path, int(SnackBar::Kind::Default));
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        showMessage(QStringLiteral("Imeshindikana kupakua backup: ") + errorText(e), int(SnackBar::Kind::Default));
    }
    // Success, cancelling and failure meet here, so the button is released in each case.
    if (self) {
        _isBackingUp = false;
        refresh();
    }
}

// ---------------------------------------------------------------------------------------
// Browser

QCoro::Task<> DatabaseBackupPage::_loadDbTables()
{
    // Fills the table list and then loads the rows of the selected table. Calls made while one
    // runs are dropped, and a user without the right or without an id gets no request.
    if (_isLoadingTables)
        co_return;
    if (!_canCreateTable() || _requesterUserId() <= 0)
        co_return;
    QPointer<DatabaseBackupPage> self = this;
    _isLoadingTables = true;
    refresh();
    try {
        Json body = Json{{"requester_user_id", _requesterUserId()}};
        const Json reply = co_await postTool(QStringLiteral("db_list_tables.php"), std::move(body), 30s);
        if (!self)
            co_return;
        const Json& tables = json::field(reply, "tables");
        if (reply.is_object() && json::isTrue(json::field(reply, "success")) && tables.is_array()) {
            QStringList names;
            for (const Json& t : tables) {
                const QString name = json::text(t);
                if (!name.isEmpty())
                    names << name;
            }
            _dbTables = names;
            // The current choice survives if the table is still listed. If not, the first name
            // takes over from offset 0, and the counter rises so that a page of the former table
            // still on its way is not shown.
            if (!_selectedTable || !names.contains(*_selectedTable)) {
                _selectedTable = names.isEmpty() ? std::nullopt : std::optional<QString>(names.first());
                _offset = 0;
                ++m_tableChoice;
            }
            // No table is left, so the page on screen goes as well: rows, key, total and the table
            // they came from. Clearing `m_pageTable` also makes edit and delete return early.
            if (!_selectedTable) {
                _columnNames.clear();
                _rows.clear();
                _primaryKey.reset();
                _totalRows = 0;
                m_pageTable.clear();
                m_pageShown = false;
                refresh();
            } else {
                refresh();
                // `_isLoadingTables` stays set until the rows are in, so the refresh button shows
                // one stretch of work for both requests.
                co_await _loadTableRows(false);
                if (!self)
                    co_return;
            }
        }
    } catch (const std::exception&) {
        // A failed load leaves the card as it was.
    }
    if (self) {
        _isLoadingTables = false;
        refresh();
    }
}

// Loads one page of the selected table at `_offset`, or at 0 with `resetOffset`. It runs once at a
// time: a call made during a load returns at once, and the counter of choices lets the running
// load catch up with a table picked meanwhile.
QCoro::Task<> DatabaseBackupPage::_loadTableRows(bool resetOffset)
{
    if (_isLoadingRows || !_selectedTable || _selectedTable->isEmpty() || !_canCreateTable())
        co_return;
    QPointer<DatabaseBackupPage> self = this;
    if (resetOffset)
        _offset = 0;
    _isLoadingRows = true;
    refresh();
    // Both are taken before the wait, since `_selectedTable` and `m_tableChoice` may change during
    // it. The page is later filed under this name, the one that was asked for.
    const QString table = *_selectedTable;
    const quint64 choice = m_tableChoice;
    bool chosenMeanwhile = false;
    try {
        Json body = Json{{"requester_user_id", _requesterUserId()},
                         {"table_name", json::str(table)},
                         {"limit", kPageSize},
                         {"offset", _offset}};
        Json reply = co_await postTool(QStringLiteral("db_get_table_rows.php"), std::move(body), 40s);
        if (!self)
            co_return;
        // A table chosen while this page was on its way: the page (and the offset it names)
        // belongs to the earlier choice, and the page on screen stays until the new one comes.
        chosenMeanwhile = choice != m_tableChoice;
        // New state is put together in locals and assigned at the end of this block, so a reply
        // that is refused or belongs to an earlier choice changes nothing on screen.
        if (!chosenMeanwhile && reply.is_object() && json::isTrue(json::field(reply, "success"))) {
            QStringList columns;
            const Json& cols = json::field(reply, "columns");
            if (cols.is_array())
                for (const Json& c : cols) {
                    const QString name = json::text(c);
                    if (!name.isEmpty())
                        columns << name;
                }
            std::vector<Json> rows;
            // The rows are moved out of the reply, not copied: a page of a wide table is large.
            auto rowList = reply.find("rows");
            if (rowList != reply.end() && rowList->is_array()) {
                rows.reserve(rowList->size());
                for (Json& r : *rowList)
                    if (r.is_object())
                        rows.push_back(std::move(r));
            }
            // Goes through the text form, so 250 and "250" both give 250, while text such as "abc"
            // gives no value. For the total that becomes 0, which leaves the next button disabled.
            auto decimal = [](const Json& v) -> std::optional<qint64> {
                bool ok = false;
                const qint64 n = json::text(v).trimmed().toLongLong(&ok);
                return ok ? std::optional<qint64>(n) : std::nullopt;
            };
            _columnNames = columns;
            _rows = std::move(rows);
            _primaryKey = json::text(json::field(reply, "primary_key"));
            _totalRows = decimal(json::field(reply, "total")).value_or(0);
            // The server's offset replaces the one asked for, so header and page buttons describe
            // the rows that came. Null means 0; a value that is no whole number leaves the present
            // offset as it is.
            const Json& offset = json::field(reply, "offset");
            if (offset.is_null())
                _offset = 0;
            else if (const auto n = decimal(offset))
                _offset = *n;
            // Names the table the rows on screen belong to. `_selectedTable` can already be
            // another one while its page loads, so edit and delete use this name.
            m_pageTable = table;
            m_pageShown = false;
        }
    } catch (const std::exception&) {
        // A failed load leaves the page as it was (a page closed meanwhile reads nothing).
        if (self)
            chosenMeanwhile = choice != m_tableChoice;
    }
    if (!self)
        co_return;
    // Cleared before the call below: the guard at the top would otherwise turn that call away and
    // the newly chosen table would never load.
    _isLoadingRows = false;
    refresh();
    // A table chosen while this page was on its way gets its own first page now.
    if (chosenMeanwhile)
        co_await _loadTableRows(true);
}

// Shows one row in a dialog, waits for the answer and posts the changed row. Table, key and column
// names are copied before the wait, so the request matches the row the user saw even if another
// page arrives meanwhile.
QCoro::Task<> DatabaseBackupPage::_showEditRowDialog(Json row)
{
    // The page on screen decides the table and the key, whatever is chosen meanwhile.
    const QString table = m_pageTable;
    const QString key = _primaryKey.value_or(QString());
    if (table.isEmpty() || key.isEmpty())
        co_return;
    // The row is addressed by this value alone. A row without it cannot be told from others, so no
    // dialog opens.
    const QString keyValue = json::text(json::field(row, key));
    if (keyValue.isEmpty())
        co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<DatabaseBackupPage> self = this;

    // The key column gets no field; it appears in the dialog's title and is sent apart as
    // `primary_value`.
    QStringList editable;
    for (const QString& c : _columnNames)
        if (c != key)
            editable << c;
    // Holds the texts outside the dialog, so they can be read after it has closed and its fields
    // may be gone. Entry i belongs to `editable[i]` both in the handlers and in the loop that
    // builds the request.
    auto texts = std::make_shared<QStringList>();

    auto* fields = new QWidget();
    auto* fl = new QVBoxLayout(fields);
    fl->setContentsMargins(0, 0, 8, 0);
    fl->setSpacing(8);
    QLineEdit* firstField = nullptr;
    for (int i = 0; i < editable.size(); ++i) {
        const Json& value = json::field(row, editable[i]);
        texts->append(value.is_null() ? QString() : json::text(value));
        auto* field = new QLineEdit(texts->last());
        field->setObjectName(QStringLiteral("editRowField"));
        field->setProperty("column", editable[i]);
        field->setMinimumWidth(360);
        // A NULL and an empty text both give an empty field; the placeholder tells them apart.
        if (value.is_null())
            field->setPlaceholderText(QStringLiteral("NULL"));
        connect(field, &QLineEdit::textChanged, field, [texts, i](const QString& t) { (*texts)[i] = t; });
        fl->addWidget(captioned(editable[i], field));
        if (!firstField)
            firstField = field;
    }
    fl->addStretch(1);
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("editRowScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(fields);
    // Room for six fields at most, the rest scroll: 3 fields give 3 * 58 + 8 = 182 pixels, 6 or
    // more give 356.
    scroll->setMinimumHeight(std::min(int(editable.size()), 6) * 58 + 8);

    QList<Navigator::DialogButton> editButtons;
    editButtons.append(Navigator::DialogButton{QStringLiteral("Ghairi"), QStringLiteral("cancelEditButton"), false});
    editButtons.append(Navigator::DialogButton{QStringLiteral("Hifadhi"), QStringLiteral("saveEditButton"), true});
    QWidget* dialog = nav->makeDialog(QStringLiteral("Edit Row (") + table + QStringLiteral(") [") + key + QStringLiteral("=")
                                          + keyValue + QStringLiteral("]"),
                                      scroll,
                                      editButtons,
                                      QStringLiteral("editRowDialog"));
    QPointer<QWidget> dialogGuard = dialog;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    // Limited to the dialog and its children, so this Escape does not act for the page behind. It
    // closes with 0, while Enter in a field closes with 1, the value that is tested for saving
    // below.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, nav, [nav, dialogGuard] {
        if (dialogGuard)
            nav->closeOverlay(dialogGuard, 0);
    });
    for (QLineEdit* f : fields->findChildren<QLineEdit*>())
        connect(f, &QLineEdit::returnPressed, nav, [nav, dialogGuard] {
            if (dialogGuard)
                nav->closeOverlay(dialogGuard, 1);
        });
    Navigator::OverlayOptions options;
    options.dismissible = true;
    // Taken before the overlay opens, when the focus is still on the page. It is guarded because
    // that widget may be deleted while the dialog is up.
    QPointer<QWidget> focusBack = QApplication::focusWidget();
    // Runs from the event loop, after the overlay has been put up, as the field cannot take the
    // focus while its dialog is not shown. With the field as context object the call is dropped if
    // the field is gone by then.
    if (firstField)
        QTimer::singleShot(0, firstField, [firstField] { firstField->setFocus(); });
    const QVariant result = co_await nav->showOverlay(dialog, options);
    if (!self)
        co_return;
    if (focusBack)
        focusBack->setFocus();
    // Closing without a choice gives no valid result and saves nothing. `_isSavingRow` is tested
    // here, after the dialog, because a save may have begun while it was open.
    if (!result.isValid() || result.toInt() != 1 || _isSavingRow)
        co_return;

    // Values left as they were go back as they came (a NULL stays null, a number a number);
    // changed ones as typed.
    Json rowData = Json::object();
    for (int i = 0; i < editable.size(); ++i) {
        // Compares with the same text that filled the field. A 5 left alone goes back as the
        // number 5 and a 5 changed to 7 as the string "7"; a NULL whose field is empty again at
        // the end stays null.
        const Json& original = json::field(row, editable[i]);
        const QString originalText = original.is_null() ? QString() : json::text(original);
        rowData[editable[i].toStdString()] = (*texts)[i] == originalText ? original : json::str((*texts)[i]);
    }
    _isSavingRow = true;
    refresh();
    Json body = Json{{"requester_user_id", _requesterUserId()},
                     {"table_name", json::str(table)},
                     {"primary_key", json::str(key)},
                     {"primary_value", json::str(keyValue)},
                     {"row_data", rowData}};
    // False means the page is gone, so `_isSavingRow` must not be written. On true the rows have
    // been read again where needed, and the edit buttons are released only then.
    if (!co_await postRowChange(QStringLiteral("db_update_row.php"), std::move(body), 35s, QStringLiteral("Imehifadhiwa"),
                                QStringLiteral("Imeshindikana ku-edit row: ")))
        co_return;
    _isSavingRow = false;
    refresh();
}

// Deletes the row whose key value it holds, from the table the page on screen came from. Like the
// edit it needs a key name and a key value; without them it returns before the flag is set.
QCoro::Task<> DatabaseBackupPage::_deleteRow(Json row)
{
    const QString table = m_pageTable;
    const QString key = _primaryKey.value_or(QString());
    if (_isDeletingRow || table.isEmpty() || key.isEmpty())
        co_return;
    const QString keyValue = json::text(json::field(row, key));
    if (keyValue.isEmpty())
        co_return;
    // Set before the wait: `refresh` disables the delete buttons in the rows, and the test above
    // turns away a second call until this one ends.
    _isDeletingRow = true;
    refresh();
    Json body = Json{{"requester_user_id", _requesterUserId()},
                     {"table_name", json::str(table)},
                     {"primary_key", json::str(key)},
                     {"primary_value", json::str(keyValue)}};
    if (!co_await postRowChange(QStringLiteral("db_delete_row.php"), std::move(body), 30s, QStringLiteral("Imefutwa"),
                                QStringLiteral("Imeshindikana kufuta row: ")))
        co_return;
    _isDeletingRow = false;
    refresh();
}

// ---------------------------------------------------------------------------------------
// Create table and statements

QCoro::Task<> DatabaseBackupPage::_createTable()
{
    // Checks the form, posts it, and on success empties it and reads the table list again. The
    // checks stand before the flag is set, so their early returns need no clean-up.
    if (_isCreatingTable)
        co_return;
    const int plain = int(SnackBar::Kind::Default);
    if (!_canCreateTable() || _requesterUserId() <= 0) {
        showMessage(QStringLiteral("Huna ruhusa ya kuunda table za database."), plain);
        co_return;
    }
    const QString tableName = m_tableNameField->text().trimmed();
    if (tableName.isEmpty()) {
        showMessage(QStringLiteral("Weka jina la table kwanza."), plain);
        co_return;
    }
    Json columns = Json::array();
    int primaries = 0;
    // The first column with a blank name ends the attempt before anything is sent. Names and
    // lengths are trimmed here and not in the drafts, so the fields keep what was typed.
    for (const SchemaColumnDraft& d : _schemaColumns) {
        const QString name = d.name.trimmed();
        if (name.isEmpty()) {
            showMessage(QStringLiteral("Kila column lazima iwe na jina."), plain);
            co_return;
        }
        columns.push_back(Json{{"name", json::str(name)},
                               {"type", json::str(d.type)},
                               {"length", json::str(d.length.trimmed())},
                               {"nullable", d.nullable},
                               {"unique", d.unique},
                               {"primary", d.primary},
                               {"auto_increment", d.autoIncrement}});
        if (d.primary)
            ++primaries;
    }
    // The marks are counted over all columns, so the number is known only after the loop. None is
    // allowed; two or more are refused here without a request.
    if (primaries >= 2) {
        showMessage(QStringLiteral("Primary key inaweza kuwa moja tu."), plain);
        co_return;
    }
    QPointer<DatabaseBackupPage> self = this;
    _isCreatingTable = true;
    refresh();
    try {
        Json body = Json{{"requester_user_id", _requesterUserId()}, {"table_name", json::str(tableName)}, {"columns", columns}};
        const AddressWalk::Outcome sent = co_await sendSchemaTool(QStringLiteral("create_table.php"), std::move(body), 40s);
        if (!self)
            co_return;
        // Tested before `replyOrThrow`, so these outcomes get a message of their own and not the
        // general failure text. The form keeps its entries, as it is not known whether the table
        // exists.
        if (sent.outcomeUnknown) {
            // The table may be made: the list of tables is read again and the message says so.
            showMessage(sent.result == AddressWalk::Result::DoneUnreadable
                            ? QStringLiteral("Ombi limefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                             "Angalia orodha ya tables kabla ya kujaribu tena.")
                            : QStringLiteral("Hatukupata jibu kamili la server: huenda table hii tayari imeundwa. "
                                             "Angalia orodha ya tables kabla ya kujaribu tena."),
                        int(sent.result == AddressWalk::Result::DoneUnreadable ? SnackBar::Kind::Warning : SnackBar::Kind::Error));
            // Started and not awaited: the create button is released right away while the list
            // loads under its own flag. If a list is already being loaded, this call does nothing.
            _loadDbTables();
            _isCreatingTable = false;
            refresh();
            co_return;
        }
        const Json reply = AddressWalk::replyOrThrow(sent);
        const ToolReply outcome = readToolReply(reply, QStringLiteral("Imefanikiwa"), QStringLiteral("Imeshindikana"));
        if (outcome.success) {
            m_tableNameField->clear();
            // Back to one blank column. Its new id differs from those drawn, which makes `refresh`
            // build a fresh row; with the old id the widgets would be kept.
            _schemaColumns.clear();
            _schemaColumns.push_back(SchemaColumnDraft{m_nextColumnId++});
            refresh();
        }
        showToolReply(outcome);
        if (outcome.success)
            _loadDbTables();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        showMessage(QStringLiteral("Imeshindikana kuunda table: ") + errorText(e), plain);
    }
    // Reached after an answer and after an error with the page still there, since the paths where
    // it is gone have returned already.
    _isCreatingTable = false;
    refresh();
}

// Sends the trimmed text of the editor as one request. The course is that of `_createTable`, but
// the editor is not emptied after a success, so a statement can be adjusted and run again.
QCoro::Task<> DatabaseBackupPage::_runSqlSyntax()
{
    if (_isRunningSql)
        co_return;
    const int plain = int(SnackBar::Kind::Default);
    if (!_canCreateTable() || _requesterUserId() <= 0) {
        showMessage(QStringLiteral("Huna ruhusa ya kutumia SQL editor."), plain);
        co_return;
    }
    const QString sql = m_sqlField->toPlainText().trimmed();
    if (sql.isEmpty()) {
        showMessage(QStringLiteral("Andika SQL syntax kwanza."), plain);
        co_return;
    }
    QPointer<DatabaseBackupPage> self = this;
    _isRunningSql = true;
    refresh();
    try {
        Json body = Json{{"requester_user_id", _requesterUserId()}, {"sql", json::str(sql)}};
        const AddressWalk::Outcome sent = co_await sendSchemaTool(QStringLiteral("run_schema_sql.php"), std::move(body), 40s);
        if (!self)
            co_return;
        // As for a new table, the unknown case is dealt with first and returns by itself, so it
        // has to clear the flag on its own path.
        if (sent.outcomeUnknown) {
            // The statement may have run: the list of tables is read again and the message says so.
            showMessage(sent.result == AddressWalk::Result::DoneUnreadable
                            ? QStringLiteral("Ombi limefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                             "Angalia tables kabla ya kujaribu tena.")
                            : QStringLiteral("Hatukupata jibu kamili la server: huenda SQL hii tayari imetekelezwa. "
                                             "Angalia tables kabla ya kujaribu tena."),
                        int(sent.result == AddressWalk::Result::DoneUnreadable ? SnackBar::Kind::Warning : SnackBar::Kind::Error));
            _loadDbTables();
            _isRunningSql = false;
            refresh();
            co_return;
        }
        const Json reply = AddressWalk::replyOrThrow(sent);
        // Reads the answer itself because this tool may add an `error` field, which
        // `readToolReply` does not look at. A message "Imeshindikana" with the error "near X" is
        // shown as "Imeshindikana: near X", and a missing message gets a fixed text.
        bool success = false;
        QString message;
        if (!reply.is_object()) {
            message = QStringLiteral("Jibu la server halieleweki");
        } else {
            success = json::isTrue(json::field(reply, "success"));
            const Json& text = json::field(reply, "message");
            message = text.is_null() ? QStringLiteral("Hakuna ujumbe kutoka server") : json::text(text);
            const Json& error = json::field(reply, "error");
            if (!error.is_null())
                message = message + QStringLiteral(": ") + json::text(error);
        }
        showMessage(message, int(success ? SnackBar::Kind::Success : SnackBar::Kind::Error));
        // A statement may have added, renamed or dropped a table, so the list is read again after
        // each success. `_loadDbTables` then also moves the choice if the selected table is gone.
        if (success)
            _loadDbTables();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        showMessage(QStringLiteral("Imeshindikana kutekeleza SQL: ") + errorText(e), plain);
    }
    _isRunningSql = false;
    refresh();
}
