#pragma once
// The database tools: downloading an SQL backup of the primary server's database, creating a
// table from a form of columns, running one schema statement, and browsing a table a page at a
// time with row editing and deletion. Four cards in one scrolling page; the last three work
// only for an administrator or a holder of db_schema_manage.
#include "platform/json_values.h"
#include "ui/app_bar.h"

#include <QPointer>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
namespace ui { class BusyButton; }
class DatabaseRowsView;

class DatabaseBackupPage : public PageScaffold {
    Q_OBJECT
public:
    explicit DatabaseBackupPage(Json currentUser, QWidget* parent = nullptr);
    ~DatabaseBackupPage() override;

    const Json& currentUser() const { return m_currentUser; }

    // Rows asked for per page.
    static constexpr int kPageSize = 100;
    // The 13 column types the create-table form offers.
    static const QStringList& columnTypes();
    // The statement "Weka Mfano" puts in the editor, and the editor's hint.
    static QString sampleStatement();
    static QString statementHint();
    // The file name offered for a backup, from the reply's Content-Disposition: the first
    // match of filename="?([^";]+)"? reduced to its base name, else "kelmo_backup.sql".
    static QString _suggestedBackupName(const QByteArray& contentDisposition);

    // The wait for the whole backup (120 s); tests shorten it.
    static void setBackupTimeoutForTesting(std::chrono::milliseconds timeout);
    static void resetBackupTimeout();

private:
    struct SchemaColumnDraft {
        int id = 0;
        QString name;
        QString length = QStringLiteral("150");
        QString type = QStringLiteral("VARCHAR");
        bool nullable = false;
        bool unique = false;
        bool primary = false;
        bool autoIncrement = false;
    };
    // The widgets of one column entry.
    struct ColumnRow {
        int id = 0;
        QFrame* box = nullptr;
        QLineEdit* name = nullptr;
        QComboBox* type = nullptr;
        QLineEdit* length = nullptr;
        QToolButton* remove = nullptr;
        QCheckBox* nullable = nullptr;
        QCheckBox* unique = nullptr;
        QCheckBox* primary = nullptr;
        QCheckBox* autoIncrement = nullptr;
    };
    // The outcome of a tool's request as the tool reply rule reads it.
    struct ToolReply {
        bool success = false;
        QString message;
    };

    bool _canCreateTable() const;
    qint64 _requesterUserId() const;

    QCoro::Task<> _downloadBackup();
    QCoro::Task<> _loadDbTables();
    QCoro::Task<> _loadTableRows(bool resetOffset);
    QCoro::Task<> _showEditRowDialog(Json row);
    QCoro::Task<> _deleteRow(Json row);
    QCoro::Task<> _createTable();
    QCoro::Task<> _runSqlSyntax();
    void _addColumn();
    void _removeColumn(int index);

    // POSTs a JSON body to a script of the primary server and decodes the reply as JSON.
    static QCoro::Task<Json> postTool(QString script, Json body, std::chrono::milliseconds timeout);
    // POSTs a change of one row, shows the tool's reply (or `failurePrefix` and the error) and
    // loads the page again when the change was made. False when the screen closed meanwhile.
    QCoro::Task<bool> postRowChange(QString script, Json body, std::chrono::milliseconds timeout, QString successText,
                                    QString failurePrefix);
    static ToolReply readToolReply(const Json& reply, const QString& successText, const QString& failureText);
    void showMessage(const QString& text, int kind);
    void showToolReply(const ToolReply& reply);
    void chooseTable(const QString& table);

    QFrame* _buildBackupSection();
    QFrame* _buildSchemaSection();
    QFrame* _buildSqlEditorSection();
    QFrame* _buildDataBrowserSection();
    void rebuildColumnRows();
    void refresh();
    // Draws the buttons' icons in the current theme's colours.
    void applyIcons();

    Json m_currentUser;

    // State
    bool _isBackingUp = false;
    bool _isCreatingTable = false;
    bool _isRunningSql = false;
    bool _isLoadingTables = false;
    bool _isLoadingRows = false;
    bool _isSavingRow = false;
    bool _isDeletingRow = false;
    std::vector<SchemaColumnDraft> _schemaColumns;
    int m_nextColumnId = 1;
    QStringList _dbTables;
    std::optional<QString> _selectedTable;
    std::optional<QString> _primaryKey;
    QStringList _columnNames;
    std::vector<Json> _rows;
    qint64 _offset = 0;
    qint64 _totalRows = 0;
    // The table the rows on screen belong to; edits and deletes go to it.
    QString m_pageTable;
    // Counts the choices of a table (by the user, or by a table list that dropped the chosen
    // one); a page asked for before the latest choice is not shown.
    quint64 m_tableChoice = 0;

    // Widgets
    ui::BusyButton* m_backupButton = nullptr;
    QLabel* m_schemaText = nullptr;
    QLineEdit* m_tableNameField = nullptr;
    QVBoxLayout* m_columnsLayout = nullptr;
    std::vector<ColumnRow> m_columnRows;
    ui::BusyButton* m_addColumnButton = nullptr;
    ui::BusyButton* m_createTableButton = nullptr;
    QLabel* m_sqlText = nullptr;
    QPlainTextEdit* m_sqlField = nullptr;
    ui::BusyButton* m_sampleButton = nullptr;
    ui::BusyButton* m_runSqlButton = nullptr;
    QLabel* m_browserText = nullptr;
    QComboBox* m_tableCombo = nullptr;
    ui::BusyButton* m_refreshTablesButton = nullptr;
    ui::BusyButton* m_loadRowsButton = nullptr;
    QLabel* m_pageHeader = nullptr;
    QLabel* m_noDataText = nullptr;
    DatabaseRowsView* m_rowsView = nullptr;
    ui::BusyButton* m_previousButton = nullptr;
    ui::BusyButton* m_nextButton = nullptr;
    bool m_pageShown = false; // the view holds the page in _columnNames/_rows
};
