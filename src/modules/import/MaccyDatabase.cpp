// The text history of Maccy's SQLite database, in liblarkspan-import.so.
#include "modules/ImportModule.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace larkspan::ImportReaders {

namespace {

using Rows = ImportModule::MaccyRows;

// The count and row queries spell these table names out again, so a change here must be made there
// too.
const char* const kItemTable = "ZHISTORYITEM";
const char* const kContentTable = "ZHISTORYITEMCONTENT";

// Closes the connection when reading ends (also after a failed open that gave one).
struct ConnectionGuard {
    sqlite3* db = nullptr;
    ~ConnectionGuard() { sqlite3_close(db); }
};

// Finalizing null does nothing, so a statement that failed to prepare needs no special case.
// Guards must end before the connection's, since sqlite3_close refuses while statements are open.
struct StatementGuard {
    sqlite3_stmt* stmt = nullptr;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

// Ends a query that runs longer than the budget: a hostile file can make a query do a great deal.
struct QueryBudget {
    qint64 used = 0;
    qint64 limit = 0;
    // SQLite calls this through a C function pointer; a non-zero answer interrupts the running
    // query. With a limit of 3 the fourth call stops it.
    static int tick(void* self)
    {
        auto* budget = static_cast<QueryBudget*>(self);
        return ++budget->used > budget->limit ? 1 : 0;
    }
};

// True when `name` names a plain table of the file (not a view, an index or a virtual table).
bool isPlainTable(sqlite3* db, const char* name)
{
    StatementGuard statement;
    if (sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1,
                           &statement.stmt, nullptr)
            != SQLITE_OK
        || !statement.stmt)
        return false;
    sqlite3_bind_text(statement.stmt, 1, name, -1, SQLITE_TRANSIENT);
    int tables = 0;
    int others = 0;
    int rc;
    while ((rc = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement.stmt, 0));
        const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(statement.stmt, 1));
        // The type alone is not enough, as a virtual table is listed as "table" as well; its SQL
        // starts with CREATE VIRTUAL TABLE. Simplifying first lets any spacing or line breaks
        // between the two words match.
        const bool table = type && qstrcmp(type, "table") == 0 && sql
                           && QByteArray(sql).simplified().toUpper().startsWith("CREATE TABLE");
        ++(table ? tables : others);
    }
    // The walk must have reached its end: an interrupted one might have missed a second entry of
    // that name.
    return rc == SQLITE_DONE && tables == 1 && others == 0;
}

QSet<QString> columns(const char* table, sqlite3* db)
{
    QSet<QString> names;
    StatementGuard statement;
    const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ")";
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement.stmt, nullptr) != SQLITE_OK || !statement.stmt)
        return names;
    while (sqlite3_step(statement.stmt) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement.stmt, 1));
        if (name)
            names.insert(QString::fromUtf8(name));
    }
    // A failed or interrupted query leaves names out, which the caller's column check then
    // refuses.
    return names;
}

// Runs a query for a single number. It restarts the count of steps, so each call has the whole
// limit, but leaves the limit itself to the caller. No value means the query failed or was
// interrupted, which is different from 0.
std::optional<qint64> scalar(const char* sql, sqlite3* db, QueryBudget& budget)
{
    budget.used = 0;
    StatementGuard statement;
    if (sqlite3_prepare_v2(db, sql, -1, &statement.stmt, nullptr) != SQLITE_OK || !statement.stmt)
        return std::nullopt;
    if (sqlite3_step(statement.stmt) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(statement.stmt, 0);
}

Rows refused(Rows::Outcome outcome)
{
    Rows rows;
    rows.outcome = outcome;
    return rows;
}

} // namespace

Rows readMaccy(const QString& databasePath, const ImportModule::MaccyLimits& limits)
{
    // Read-only, in defensive mode, trusting nothing in the schema.
    ConnectionGuard connection;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &connection.db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK
        || !connection.db)
        return refused(Rows::Outcome::notAHistory);
    sqlite3* db = connection.db;
    // Set before the first statement is prepared, since preparing one is what reads the file's
    // schema.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    QueryBudget budget;
    // The schema checks and counts have a budget of their own, the row query the caller's.
    budget.limit = limits.maxCheckSteps;
    // The handler keeps a pointer to `budget`, so later changes to its limit and count take effect
    // without registering it again.
    sqlite3_progress_handler(db, 100, &QueryBudget::tick, &budget);

    // The two history tables, as real tables with the columns the query needs.
    if (!isPlainTable(db, kItemTable) || !isPlainTable(db, kContentTable))
        return refused(Rows::Outcome::noHistoryTables);
    const QSet<QString> itemColumns = columns(kItemTable, db);
    const QSet<QString> contentColumns = columns(kContentTable, db);
    for (const char* name : {"Z_PK", "ZAPPLICATION", "ZFIRSTCOPIEDAT", "ZLASTCOPIEDAT", "ZPIN"})
        if (!itemColumns.contains(QLatin1String(name)))
            return refused(Rows::Outcome::noHistoryTables);
    for (const char* name : {"ZITEM", "ZTYPE", "ZVALUE"})
        if (!contentColumns.contains(QLatin1String(name)))
            return refused(Rows::Outcome::noHistoryTables);

    // A failed count becomes 0; the subtractions below are held at 0 or more, so it cannot give a
    // negative number.
    const qint64 total = scalar("SELECT COUNT(*) FROM ZHISTORYITEM", db, budget).value_or(0);

    StatementGuard query;
    // scalar() resets the count for its own queries; this query is stepped directly and has to do
    // it here.
    budget.used = 0;
    budget.limit = limits.maxQuerySteps;
    // An item without plain text gives no row at all and shows only in `total`.
    const char* sql = "SELECT i.ZAPPLICATION, i.ZFIRSTCOPIEDAT, i.ZLASTCOPIEDAT, i.ZPIN, c.ZVALUE\n"
                      "FROM ZHISTORYITEM i JOIN ZHISTORYITEMCONTENT c ON c.ZITEM = i.Z_PK\n"
                      "WHERE c.ZTYPE = ? ORDER BY i.ZLASTCOPIEDAT ASC";
    if (sqlite3_prepare_v2(db, sql, -1, &query.stmt, nullptr) != SQLITE_OK || !query.stmt)
        return refused(Rows::Outcome::notAHistory);
    sqlite3_bind_text(query.stmt, 1, "public.utf8-plain-text", -1, SQLITE_TRANSIENT);

    // Every text row, oldest first, within the bounds of one import.
    Rows result;
    result.outcome = Rows::Outcome::read;
    qint64 rowsSeen = 0;
    qint64 skipped = 0;
    qint64 textBytes = 0;
    int rc;
    while ((rc = sqlite3_step(query.stmt)) == SQLITE_ROW) {
        ++rowsSeen;
        const void* blob = sqlite3_column_blob(query.stmt, 4);
        const int length = sqlite3_column_bytes(query.stmt, 4);
        // An empty value may give a null pointer and length 0 as well, so the type is what
        // identifies a real NULL.
        if (!blob && length == 0 && sqlite3_column_type(query.stmt, 4) == SQLITE_NULL) {
            ++skipped;
            continue;
        }
        // A new decoder for each row, so that an error in one text does not carry over to the
        // next. The flag keeps a leading byte order mark in the text.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        // decode() answers a lazy object. Storing it as a QString does the conversion here, before
        // hasError() is asked.
        QString text = decoder.decode(QByteArrayView(static_cast<const char*>(blob), length));
        if (decoder.hasError() || text.trimmed().isEmpty()) {
            ++skipped;
            continue;
        }
        // Checked only once a row has proved usable, so unusable rows after the last entry do not
        // make the result partial. With 900 of 1000 bytes used, a text of 200 ends the reading.
        if (result.rows.size() >= limits.maxEntries || textBytes + length > limits.maxTextBytes) {
            // This row was fetched but not taken, so it has to count as unread below.
            --rowsSeen;
            result.partial = true;
            break;
        }
        textBytes += length;
        ImportModule::MaccyRow row;
        row.text = std::move(text);
        if (const auto* app = reinterpret_cast<const char*>(sqlite3_column_text(query.stmt, 0)))
            row.application = QString::fromUtf8(app, sqlite3_column_bytes(query.stmt, 0));
        row.firstCopied = sqlite3_column_double(query.stmt, 1);
        row.lastCopied = sqlite3_column_double(query.stmt, 2);
        // Pinned means that ZPIN holds at least one character; NULL and an empty string do not
        // count.
        const auto* pin = sqlite3_column_text(query.stmt, 3);
        row.pinned = pin && *pin;
        result.rows << std::move(row);
    }
    // After the break above `rc` is still SQLITE_ROW. Any other code is an error or the spent
    // budget, and the rows read so far are kept.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        result.partial = true;
    sqlite3_finalize(query.stmt);
    // Cleared so that the guard does not finalize the statement a second time.
    query.stmt = nullptr;

    // What was not imported as text. When reading stopped early, the texts not reached are told
    // apart from the rows that were no text.
    const qint64 entries = result.rows.size();
    if (!result.partial) {
        // Each item that gave no entry counts, blank or undecodable texts included: 10 items and 7
        // entries leave 3.
        result.nonText = int(std::max<qint64>(0, total - entries));
        return result;
    }
    budget.limit = limits.maxCheckSteps;
    // The type is written out because scalar() binds nothing; it must stay the same as the one
    // bound to the row query.
    const std::optional<qint64> textRows =
        scalar("SELECT COUNT(*) FROM ZHISTORYITEM i JOIN ZHISTORYITEMCONTENT c ON c.ZITEM = i.Z_PK\n"
               "WHERE c.ZTYPE = 'public.utf8-plain-text'",
               db, budget);
    if (textRows) {
        // Take 20 items, 15 with text, and a stop after 10 entries and 2 skipped rows: `rowsSeen`
        // is 12, so 3 are unread, and 5 + 2 = 7 are no text. Together 10 + 3 + 7 give the 20.
        result.unread = int(std::clamp<qint64>(*textRows - rowsSeen, 0, INT_MAX));
        result.nonText = int(std::clamp<qint64>(total - *textRows, 0, INT_MAX) + skipped);
    } else {
        // Without the count the texts not reached are unknown, so `unread` stays 0 and only the
        // skipped rows are told.
        result.nonText = int(skipped);
    }
    return result;
}

} // namespace larkspan::ImportReaders
