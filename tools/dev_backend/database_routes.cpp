/*
 * Runs a SQLite development database and the scripts that back it up, browse it, edit its rows and
 * change its tables. DevDatabase owns one named Qt connection, and the helpers and handlers fetch
 * a handle to it by that name when they need it. The table scripts pass through one requester
 * check, then test names from the request against the schema or a pattern, put them into the SQL
 * in quotes and bind row values as parameters. Refusals travel in the JSON body as success false
 * with a message. The handlers keep a reference to the DevDatabase, so it must outlive the
 * server's routes, and seed has an effect only while the database has no tables.
 */
#include "database_routes.h"

#include "support/fake_server.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>

namespace {

// Filled by columnsOf in table order. That order matters, because db_get_table_rows pairs the
// entries with result values by position.
struct ColumnInfo {
    QString name;
    QString type;
    int pk = 0; // position in the primary key, 0 when not part of it
};

// The handle shares the connection opened by the constructor. Qt ties a connection to the thread
// that created it, so the handlers have to run on that thread.
QSqlDatabase dbOf(const DevDatabase& database)
{
    return QSqlDatabase::database(database.connectionName());
}

// Table and column names can't be bound as parameters, so they are written into the SQL as quoted
// identifiers. An inner quote is doubled: a"b becomes "a""b".
QString quoted(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QStringList tableNames(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // The underscore is a wildcard in LIKE, so it is escaped; otherwise a table called sqliteX
    // would be hidden along with SQLite's own sqlite_ tables. Handlers use this list to decide
    // whether a requested table exists.
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QList<ColumnInfo> columnsOf(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    QList<ColumnInfo> out;
    // table_info returns cid, name, type, notnull, dflt_value and pk, hence positions 1, 2 and 5.
    while (q.next())
        out << ColumnInfo{q.value(1).toString(), q.value(2).toString(), q.value(5).toInt()};
    return out;
}

// The key of a table with a one-column primary key; empty otherwise.
QString primaryKeyOf(const QList<ColumnInfo>& columns)
{
    QString key;
    int parts = 0;
    for (const auto& c : columns)
        if (c.pk > 0) {
            key = c.name;
            ++parts;
        }
    // With a key over two columns the loop ends with parts at 2 and the result is empty. The row
    // scripts then refuse edits, and browsing sorts by rowid.
    return parts == 1 ? key : QString();
}

Json jsonOf(const QVariant& v)
{
    // Tested before the type, because a null variant can still carry one and would otherwise come
    // out as 0 or an empty text.
    if (v.isNull())
        return nullptr;
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return v.toDouble();
    // JSON has no byte type, so blobs are sent as base64 text.
    case QMetaType::QByteArray:
        return v.toByteArray().toBase64().toStdString();
    default:
        return v.toString().toStdString();
    }
}

// Turns a JSON value from an edit into something SQLite can store. Booleans become 1 or 0, as
// SQLite has no boolean storage type, and arrays and objects are stored as their JSON text.
QVariant bindOf(const Json& v)
{
    if (v.is_null())
        return QVariant(QMetaType(QMetaType::QString));
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return QVariant::fromValue(v.get<qint64>());
    if (v.is_number_float())
        return v.get<double>();
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return json::dump(v);
}

// Writes a value as SQL text for dump, keeping its storage type so that a replay of the backup
// brings back the same kind of value.
QByteArray sqlLiteral(const QVariant& v)
{
    if (v.isNull())
        return "NULL";
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QByteArray::number(v.toLongLong());
    case QMetaType::Double: {
        // Seventeen significant digits are enough to read a double back unchanged. 12500.5 stays
        // as it is, while 25000.0 prints as "25000" and gets ".0" added, so that SQLite reads it
        // as a real number and not an integer.
        QByteArray n = QByteArray::number(v.toDouble(), 'g', 17);
        if (!n.contains('.') && !n.contains('e') && !n.contains("inf") && !n.contains("nan"))
            n += ".0";
        return n;
    }
    case QMetaType::QByteArray:
        return "X'" + v.toByteArray().toHex() + "'";
    default:
        // A quote inside the text is doubled, so Ng'ombe becomes 'Ng''ombe'.
        return "'" + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")).toUtf8() + "'";
    }
}

FakeReply ok(const QString& message)
{
    return FakeReply::json(Json{{"success", true}, {"message", json::str(message)}});
}

// The "error" key is left out when there is no detail. No status is passed here, so a client has
// to look at "success" to notice a refusal.
FakeReply refused(const QString& message, const QString& error = {})
{
    Json body{{"success", false}, {"message", json::str(message)}};
    if (!error.isEmpty())
        body["error"] = json::str(error);
    return FakeReply::json(body);
}

bool identifierOk(const QString& name)
{
    // Allows 1 to 64 characters, the first not a digit. Callers trim the name first, which matters
    // because $ would also match before a final line break.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return pattern.match(name).hasMatch();
}

// The SQLite column of one entry of the create-table form, or an error text.
std::pair<QString, QString> columnDefinition(const Json& column)
{
    // The returned pair holds either a definition and an empty error, or an empty definition and
    // an error, so callers test the second part first.
    static const QStringList types{"VARCHAR", "INT", "BIGINT", "DECIMAL", "TEXT", "LONGTEXT", "DATE",
                                   "DATETIME", "TIMESTAMP", "TINYINT", "BOOLEAN", "DOUBLE", "FLOAT"};
    // A length is checked and used for these types alone. For others, such as TEXT, it is ignored
    // without an error.
    static const QStringList sized{"VARCHAR", "DECIMAL", "INT", "BIGINT", "TINYINT"};
    // Takes "10" or "10,2": up to five digits, then optionally a comma and one or two more.
    static const QRegularExpression lengthPattern(QStringLiteral("^(\\d{1,5})(,(\\d{1,2}))?$"));
    const QString name = json::text(json::field(column, "name")).trimmed();
    if (!identifierOk(name))
        return {{}, QStringLiteral("Jina la column si sahihi: ") + name};
    const QString type = json::text(json::field(column, "type")).trimmed().toUpper();
    if (!types.contains(type))
        return {{}, QStringLiteral("Aina ya column haijulikani: ") + type};
    const QString length = json::text(json::field(column, "length")).trimmed();
    QString sql = quoted(name) + QLatin1Char(' ');
    const bool primary = json::isTrue(json::field(column, "primary"));
    const bool autoIncrement = json::isTrue(json::field(column, "auto_increment"));
    if (autoIncrement) {
        // SQLite accepts AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so INT and
        // BIGINT are both replaced by that wording. The early return means length, nullable and
        // unique play no part for such a column.
        if (!primary || (type != QLatin1String("INT") && type != QLatin1String("BIGINT")))
            return {{}, QStringLiteral("Auto increment inahitaji primary key ya INT au BIGINT: ") + name};
        return {sql + QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"), {}};
    }
    sql += type;
    if (sized.contains(type)) {
        const QRegularExpressionMatch m = lengthPattern.match(length);
        if (!length.isEmpty() && !m.hasMatch())
            return {{}, QStringLiteral("Length si sahihi: ") + length};
        if (type == QLatin1String("VARCHAR") && length.isEmpty())
            return {{}, QStringLiteral("VARCHAR inahitaji length: ") + name};
        if (!length.isEmpty())
            sql += QLatin1Char('(') + length + QLatin1Char(')');
    }
    // Columns are NOT NULL unless the form marks them nullable. A column bei of type decimal with
    // length "10,2" and no other mark gives "bei" DECIMAL(10,2) NOT NULL.
    if (!json::isTrue(json::field(column, "nullable")))
        sql += QStringLiteral(" NOT NULL");
    // Written per column, so two columns marked primary produce a statement that SQLite rejects;
    // create_table.php then returns the database's error.
    if (primary)
        sql += QStringLiteral(" PRIMARY KEY");
    if (json::isTrue(json::field(column, "unique")))
        sql += QStringLiteral(" UNIQUE");
    return {sql, {}};
}

} // namespace

// ---------------------------------------------------------------------------------------

DevDatabase::DevDatabase(const QString& path)
    : m_connection(QStringLiteral("kelmo-dev-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_path(path)
{
    // The random part of the connection name lets several DevDatabase objects exist at once.
    // Adding a connection under a name already in use would replace the earlier one.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // SQLite creates a missing file, so a failure here usually means a bad path or missing rights.
    // qFatal ends the program.
    if (!db.open())
        qFatal("cannot open the development database %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
    // Write-ahead logging lets others read the file while this connection writes. Recent commits
    // may sit in the -wal file beside the database, so a copy of the main file alone can miss
    // them.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
}

DevDatabase::~DevDatabase()
{
    {
        // The handle lives in its own block because removeDatabase must not run while a
        // QSqlDatabase for that connection still exists; Qt would warn that the connection is in
        // use.
        QSqlDatabase db = QSqlDatabase::database(m_connection);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void DevDatabase::seed(int memberRows)
{
    QSqlDatabase db = dbOf(*this);
    // One existing table, whatever its name, is enough to skip all of the seeding, so data from an
    // earlier run is kept.
    if (!tableNames(db).isEmpty())
        return;
    QSqlQuery q(db);
    // A single transaction covers all tables and rows. Without it each insert would be committed
    // on its own, which is much slower for a large memberRows.
    db.transaction();
    q.exec(QStringLiteral("CREATE TABLE wanachama (id INTEGER PRIMARY KEY AUTOINCREMENT, jina TEXT NOT NULL, simu TEXT,"
                          " kanda TEXT, tawi TEXT, created_at TEXT NOT NULL)"));
    static const char* zones[] = {"KATI", "KASKAZINI", "KUSINI", "MASHARIKI", "MAGHARIBI", "ZIWA", "NYANDA ZA JUU", "PWANI"};
    static const char* first[] = {"Amina", "Baraka", "Neema", "Juma", "Rehema", "Hamisi", "Zawadi", "Elia", "Upendo", "Yusufu"};
    static const char* last[] = {"Mwakyusa", "Kimaro", "Mushi", "Ngowi", "Komba", "Mrema", "Lyimo", "Massawe"};
    q.prepare(QStringLiteral("INSERT INTO wanachama (jina, simu, kanda, tawi, created_at) VALUES (?, ?, ?, ?, ?)"));
    // A fixed start in UTC gives the same member rows on each run, whatever the local time zone.
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < memberRows; ++i) {
        // The first name changes with each row and the last name every ten rows, so pairs repeat
        // after 80. Row 23 takes first[3] and last[2]: Juma Mushi.
        q.addBindValue(QString::fromLatin1(first[i % 10]) + QLatin1Char(' ') + QString::fromLatin1(last[(i / 10) % 8]));
        // Rows 3, 10, 17 and so on have no phone number, which puts NULLs in the data. For the
        // others the product is taken modulo 89999999 before the addition, so the number keeps
        // eight digits: row 1 gives 0710000037.
        q.addBindValue(i % 7 == 3 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QStringLiteral("07%1").arg(10000000 + i * 37 % 89999999, 8, 10, QLatin1Char('0'))));
        q.addBindValue(QString::fromLatin1(zones[i % 8]));
        // Cycles through branches 1 to 40, the same names that the matawi table gets below.
        q.addBindValue(QStringLiteral("TAWI LA %1").arg(1 + i % 40));
        // Rows are 613 seconds apart, so row 1 is stamped 08:10:13. The cast keeps the product
        // from overflowing an int at high row numbers.
        q.addBindValue(start.addSecs(qint64(i) * 613).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.exec();
    }
    q.exec(QStringLiteral("CREATE TABLE bidhaa (code TEXT PRIMARY KEY, jina TEXT NOT NULL, bei REAL, kiasi INTEGER, maelezo TEXT)"));
    q.prepare(QStringLiteral("INSERT INTO bidhaa (code, jina, bei, kiasi, maelezo) VALUES (?, ?, ?, ?, ?)"));
    const QVariant none{QMetaType(QMetaType::QString)};
    const QList<QVariantList> products{
        {"BIB-001", "Biblia Takatifu", 25000.0, 40, "Toleo la 2020"},
        {"BIB-002", "Biblia ya Watoto", 12500.5, 15, none},
        {"KIT-010", "Kitabu cha Nyimbo", 7000.0, none, "Nyimbo 300"},
        {"SHT-100", "Shati la Kwaya", 18000.75, 60, none},
        {"KAL-2027", "Kalenda 2027", none, 200, "Bei bado"},
        {"MSH-5", "Mshumaa", 1500.25, 500, "Pakiti ya 5"},
    };
    for (const QVariantList& p : products) {
        // addBindValue fills the placeholders from left to right and starts again after exec, so a
        // product needs exactly five values in column order.
        for (const QVariant& v : p)
            q.addBindValue(v);
        q.exec();
    }
    // This table has no primary key, so it can be browsed in rowid order but the row scripts
    // refuse to edit it.
    q.exec(QStringLiteral("CREATE TABLE kumbukumbu (tukio TEXT, tarehe TEXT)"));
    q.exec(QStringLiteral("INSERT INTO kumbukumbu VALUES ('Backup ya kwanza', '2026-01-04'), ('Table mpya', '2026-03-18'),"
                          " ('Sync ya server', '2026-11-30')"));
    q.exec(QStringLiteral("CREATE TABLE matawi (id INTEGER PRIMARY KEY, jina_tawi TEXT NOT NULL, kanda TEXT, wanachama INTEGER)"));
    q.prepare(QStringLiteral("INSERT INTO matawi (id, jina_tawi, kanda, wanachama) VALUES (?, ?, ?, ?)"));
    for (int i = 1; i <= 40; ++i) {
        q.addBindValue(i);
        q.addBindValue(QStringLiteral("TAWI LA %1").arg(i));
        q.addBindValue(QString::fromLatin1(zones[i % 8]));
        // Gives member counts from 20 to 419: branch 1 gets 37, and branch 24 gets 408 % 400 + 20
        // = 28.
        q.addBindValue(i * 17 % 400 + 20);
        q.exec();
    }
    db.commit();
}

QByteArray DevDatabase::dump() const
{
    QSqlDatabase db = dbOf(*this);
    QByteArray out;
    out += "-- Kelmo database backup\n-- Created: " + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + "\n";
    out += "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n";
    QSqlQuery schema(db);
    schema.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    while (schema.next()) {
        const QString table = schema.value(0).toString();
        // Replaying the backup replaces tables of the same name and leaves other tables alone.
        out += "\nDROP TABLE IF EXISTS " + quoted(table).toUtf8() + ";\n";
        out += schema.value(1).toString().toUtf8() + ";\n";
        QSqlQuery rows(db);
        // Forward-only reading keeps Qt from caching the rows already passed; the finished text is
        // still built in memory.
        rows.setForwardOnly(true);
        rows.exec(QStringLiteral("SELECT * FROM %1").arg(quoted(table)));
        const QSqlRecord record = rows.record();
        // The start of the INSERT is the same for all rows of a table, so it is built once. Naming
        // the columns ties the values to them by name.
        QByteArray head = "INSERT INTO " + quoted(table).toUtf8() + " (";
        for (int c = 0; c < record.count(); ++c)
            head += (c ? "," : "") + quoted(record.fieldName(c)).toUtf8();
        head += ") VALUES (";
        while (rows.next()) {
            out += head;
            for (int c = 0; c < record.count(); ++c)
                out += (c ? "," : "") + sqlLiteral(rows.value(c));
            out += ");\n";
        }
    }
    QSqlQuery indexes(db);
    // Indexes that SQLite makes for PRIMARY KEY and UNIQUE have no SQL text and come back with
    // CREATE TABLE, so they are skipped. The rest are written after the rows, so a restore doesn't
    // update them at each insert.
    indexes.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"));
    while (indexes.next())
        out += indexes.value(0).toString().toUtf8() + ";\n";
    QSqlQuery sequence(db);
    // sqlite_sequence exists only once an AUTOINCREMENT table has been created. Otherwise the
    // query fails and this part is left out.
    if (sequence.exec(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name"))) {
        bool first = true;
        while (sequence.next()) {
            // The replayed inserts have already made counters of their own, so these are cleared
            // once before the saved ones go in. If row 5 of 5 had been deleted, the inserts alone
            // would leave the counter at 4 and id 5 would be given out again; the saved value 5
            // prevents that.
            if (first)
                out += "DELETE FROM sqlite_sequence;\n";
            first = false;
            out += "INSERT INTO sqlite_sequence (name, seq) VALUES (" + sqlLiteral(sequence.value(0)) + ","
                + sqlLiteral(sequence.value(1)) + ");\n";
        }
    }
    out += "COMMIT;\n";
    return out;
}

// ---------------------------------------------------------------------------------------

void registerDatabaseRoutes(FakeServer& server, DevDatabase& database, DevRequesterCheck mayManageSchema)
{
    // The scripts that change or show tables: a known requester with the right, else a refusal.
    auto guarded = [&database, mayManageSchema](std::function<FakeReply(const Json&, QSqlDatabase)> script) {
        return [&database, mayManageSchema, script](const RecordedRequest& request) {
            const Json body = request.json();
            // A missing or unusable id becomes 0 and is refused before mayManageSchema is asked,
            // so that check sees positive ids only.
            const qint64 requester = json::strictWholeNumber(json::field(body, "requester_user_id")).value_or(0);
            if (!body.is_object() || requester <= 0 || !mayManageSchema(requester))
                return refused(QStringLiteral("Huna ruhusa ya kutumia zana za database."));
            return script(body, dbOf(database));
        };
    };

    server.route(QStringLiteral("backup_database.php"), [&database](const RecordedRequest&) {
        // Filled by hand because the body is SQL text and not JSON; the attachment header gives
        // the client a file name with the UTC time in it.
        FakeReply reply;
        reply.status = 200;
        reply.body = database.dump();
        const QString name = QStringLiteral("kelmo_backup_")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".sql");
        reply.headers = {{"Content-Type", "application/sql; charset=utf-8"},
                         {"Content-Disposition", "attachment; filename=\"" + name.toUtf8() + "\""}};
        return reply;
    });

    server.route(QStringLiteral("db_list_tables.php"), guarded([](const Json&, QSqlDatabase db) {
        Json tables = Json::array();
        for (const QString& t : tableNames(db))
            tables.push_back(json::str(t));
        return FakeReply::json(Json{{"success", true}, {"tables", tables}});
    }));

    server.route(QStringLiteral("db_get_table_rows.php"), guarded([](const Json& body, QSqlDatabase db) {
        const QString table = json::text(json::field(body, "table_name"));
        // The name must match exactly, including case, and is checked here because it goes into
        // the statements below.
        if (!tableNames(db).contains(table))
            return refused(QStringLiteral("Table haipo: ") + table);
        // A limit outside 1 to 1000 falls back to 100 and is not cut to the nearest bound: 5000
        // gives 100 rows. A negative offset becomes 0.
        qint64 limit = json::strictWholeNumber(json::field(body, "limit")).value_or(100);
        if (limit < 1 || limit > 1000)
            limit = 100;
        const qint64 offset = std::max<qint64>(json::strictWholeNumber(json::field(body, "offset")).value_or(0), 0);
        const QList<ColumnInfo> columns = columnsOf(db, table);
        const QString key = primaryKeyOf(columns);
        QSqlQuery count(db);
        count.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(table)));
        // Counts the whole table and not the page, so a client can work out how many pages there
        // are.
        const qint64 total = count.next() ? count.value(0).toLongLong() : 0;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Paging needs a fixed order; without ORDER BY the same row could turn up on two pages or
        // on none. Tables without a one-column key fall back to rowid.
        q.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY %2 LIMIT ? OFFSET ?")
                      .arg(quoted(table), key.isEmpty() ? QStringLiteral("rowid") : quoted(key)));
        q.addBindValue(limit);
        q.addBindValue(offset);
        if (!q.exec())
            return refused(QStringLiteral("Imeshindikana kusoma table"), q.lastError().text());
        Json names = Json::array();
        for (const auto& c : columns)
            names.push_back(json::str(c.name));
        Json rows = Json::array();
        while (q.next()) {
            Json row = Json::object();
            // Values are read by position, which relies on table_info listing the columns in the
            // order SELECT * returns them.
            for (int i = 0; i < columns.size(); ++i)
                row[columns[i].name.toStdString()] = jsonOf(q.value(i));
            rows.push_back(std::move(row));
        }
        // Offset and limit are the values really used, after the corrections above. An empty
        // primary_key tells the client that the row scripts won't accept this table.
        return FakeReply::json(Json{{"success", true}, {"table", json::str(table)}, {"columns", names}, {"rows", rows},
                                    {"primary_key", json::str(key)}, {"total", total}, {"offset", offset}, {"limit", limit}});
    }));

    // The table and key of an edit or a delete, checked against the database.
    struct Target {
        QString table, key, error;
        QList<ColumnInfo> columns;
    };
    // Callers must test error before using the other fields, because after a missing table the key
    // and columns are empty.
    auto targetOf = [](const Json& body, const QSqlDatabase& db) {
        Target t;
        t.table = json::text(json::field(body, "table_name"));
        if (!tableNames(db).contains(t.table)) {
            t.error = QStringLiteral("Table haipo: ") + t.table;
            return t;
        }
        t.columns = columnsOf(db, t.table);
        t.key = primaryKeyOf(t.columns);
        // The client has to name the key that the database reports, so a request built on an
        // outdated view of the table is refused. Tables with no key or a key over several columns
        // always fail here.
        if (t.key.isEmpty() || json::text(json::field(body, "primary_key")) != t.key)
            t.error = QStringLiteral("Primary key si sahihi kwa table hii");
        return t;
    };

    server.route(QStringLiteral("db_update_row.php"), guarded([targetOf](const Json& body, QSqlDatabase db) {
        const Target t = targetOf(body, db);
        if (!t.error.isEmpty())
            return refused(t.error);
        const Json& data = json::field(body, "row_data");
        if (!data.is_object() || data.empty())
            return refused(QStringLiteral("Hakuna data ya kubadilisha"));
        QStringList sets;
        QVariantList values;
        for (auto it = data.begin(); it != data.end(); ++it) {
            const QString column = QString::fromStdString(it.key());
            const bool known = std::any_of(t.columns.begin(), t.columns.end(), [&](const ColumnInfo& c) { return c.name == column; });
            // One unknown column, or the key itself, refuses the whole request before any SQL
            // runs, so an edit is never applied in part.
            if (!known || column == t.key)
                return refused(QStringLiteral("Column haiwezi kubadilishwa: ") + column);
            sets << quoted(column) + QStringLiteral(" = ?");
            values << bindOf(it.value());
        }
        QSqlQuery q(db);
        // Changing bei and kiasi of a product gives UPDATE "bidhaa" SET "bei" = ?, "kiasi" = ?
        // WHERE "code" = ?. The values must be bound in the order the SET list was built, with the
        // key value last.
        q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(quoted(t.table), sets.join(QStringLiteral(", ")), quoted(t.key)));
        for (const QVariant& v : values)
            q.addBindValue(v);
        // Bound as text even for number keys. SQLite converts it when comparing with an INTEGER
        // column, so "7" finds id 7.
        q.addBindValue(json::text(json::field(body, "primary_value")));
        if (!q.exec())
            return refused(QStringLiteral("Imeshindikana kubadilisha row: ") + q.lastError().databaseText());
        // SQLite counts matched rows even when the new values equal the old ones, so zero means
        // that no row has this key.
        if (q.numRowsAffected() == 0)
            return refused(QStringLiteral("Row haikupatikana"));
        return ok(QStringLiteral("Row imebadilishwa"));
    }));

    server.route(QStringLiteral("db_delete_row.php"), guarded([targetOf](const Json& body, QSqlDatabase db) {
        const Target t = targetOf(body, db);
        if (!t.error.isEmpty())
            return refused(t.error);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(t.table), quoted(t.key)));
        q.addBindValue(json::text(json::field(body, "primary_value")));
        if (!q.exec())
            return refused(QStringLiteral("Imeshindikana kufuta row: ") + q.lastError().databaseText());
        // A second delete of the same row ends here, since the statement succeeds but matches
        // nothing.
        if (q.numRowsAffected() == 0)
            return refused(QStringLiteral("Row haikupatikana"));
        return ok(QStringLiteral("Row imefutwa"));
    }));

    server.route(QStringLiteral("create_table.php"), guarded([](const Json& body, QSqlDatabase db) {
        const QString table = json::text(json::field(body, "table_name")).trimmed();
        if (!identifierOk(table))
            return refused(QStringLiteral("Jina la table si sahihi: ") + table);
        // SQLite ignores case in table names, so "Bidhaa" is refused when bidhaa exists.
        if (tableNames(db).contains(table, Qt::CaseInsensitive))
            return refused(QStringLiteral("Table tayari ipo: ") + table);
        const Json& columns = json::field(body, "columns");
        if (!columns.is_array() || columns.empty())
            return refused(QStringLiteral("Weka angalau column moja"));
        QStringList definitions;
        QStringList names;
        // All columns are checked before the table is created, so a bad entry leaves the database
        // unchanged.
        for (const Json& column : columns) {
            const auto [definition, error] = columnDefinition(column);
            if (!error.isEmpty())
                return refused(error);
            const QString name = json::text(json::field(column, "name")).trimmed();
            // Column names ignore case too: "Jina" after "jina" is refused here with a clear
            // message instead of a database error.
            if (names.contains(name, Qt::CaseInsensitive))
                return refused(QStringLiteral("Column imerudiwa: ") + name);
            names << name;
            definitions << definition;
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(table), definitions.join(QStringLiteral(", ")))))
            return refused(QStringLiteral("Imeshindikana kuunda table: ") + q.lastError().databaseText());
        return ok(QStringLiteral("Table ") + table + QStringLiteral(" imeundwa"));
    }));

    server.route(QStringLiteral("run_schema_sql.php"), guarded([](const Json& body, QSqlDatabase db) {
        const QString sql = json::text(json::field(body, "sql")).trimmed();
        if (sql.isEmpty())
            return refused(QStringLiteral("Hakuna SQL"));
        // The keyword must come first in the trimmed text, in any case. The word boundary lets
        // "drop table" through but not "CREATED"; a leading SQL comment is refused as well.
        static const QRegularExpression schemaStatement(QStringLiteral("^(CREATE|ALTER|DROP)\\b"),
                                                        QRegularExpression::CaseInsensitiveOption);
        if (!schemaStatement.match(sql).hasMatch())
            return refused(QStringLiteral("Statement hii hairuhusiwi"), QStringLiteral("Ruhusa ni CREATE, ALTER au DROP tu"));
        QSqlQuery q(db);
        if (!q.exec(sql))
            return refused(QStringLiteral("SQL imeshindikana"), q.lastError().databaseText());
        return ok(QStringLiteral("SQL imetekelezwa"));
    }));
}
