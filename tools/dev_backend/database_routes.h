#pragma once
// The database scripts of the development back-end, over a real SQLite database (Qt SQL):
// backup_database.php (an SQL dump), db_list_tables.php, db_get_table_rows.php,
// db_update_row.php, db_delete_row.php, create_table.php and run_schema_sql.php. Every value
// from a request is bound as a parameter and every table or column name is checked against
// the database and quoted; the statement editor's SQL is run as sent (that is its job), one
// statement at a time, schema statements only.
#include <QString>
#include <functional>

class FakeServer;

class DevDatabase {
public:
    // Opens (creating when missing) the SQLite file at `path` under its own connection.
    explicit DevDatabase(const QString& path);
    ~DevDatabase();
    DevDatabase(const DevDatabase&) = delete;
    DevDatabase& operator=(const DevDatabase&) = delete;

    // Fills the sample tables: wanachama (`memberRows` rows), bidhaa (a text key, reals and
    // NULLs), kumbukumbu (no primary key) and matawi.
    void seed(int memberRows = 100000);
    QString connectionName() const { return m_connection; }
    QString path() const { return m_path; }

    // The whole database as SQL text that rebuilds it.
    QByteArray dump() const;

private:
    QString m_connection;
    QString m_path;
};

// Who may use the scripts: called with the request's requester_user_id.
using DevRequesterCheck = std::function<bool(qint64 requesterId)>;

void registerDatabaseRoutes(FakeServer& server, DevDatabase& database, DevRequesterCheck mayManageSchema);
