/*
 * Checks that another clipboard manager's SQLite history is read correctly and merged into the
 * store's history. Read tests write a database with FixtureDatabase at dbPath(), pass that path to
 * MaccyImporter::read and compare the entries, counts and partial flag, or the error thrown.
 * Fixture databases are closed by ending an inner scope before they are read, except in the
 * write-ahead log test. Merge tests hand MaccyEntry values to HistoryImport::maccyEntries and
 * compare the ImportSummary and the store's items. TMPDIR points at a folder of the fixture
 * meanwhile, so that leftover copies can be looked for there.
 */
#include "store/StoreFixture.h"

#include "import/HistoryImport.h"
#include "import/MaccyImporter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>

namespace larkspan::test {
namespace {

const char* const kText = "public.utf8-plain-text";
const char* const kPNG = "public.png";

// Seconds since 2001-01-01 for a date some minutes after a fixed moment.
double at(int minutes)
{
    // One minute adds 60, so at(1) is 700000060 and at(3) - 60 equals at(2). Whole seconds of this
    // size are exact in a double, so dates built from the same minute compare equal.
    return 700'000'000.0 + minutes * 60.0;
}

// Builds a database in the layout of the other manager's history, in the test's own folder.
class FixtureDatabase {
public:
    // With wal set, commits go to the "-wal" file and automatic checkpoints are off, so rows stay
    // there while the connection is open. Closing the last connection moves them into the main
    // file and removes the log, so the object must outlive a read that is meant to find the log.
    explicit FixtureDatabase(const QString& path, bool wal = false) : m_path(path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        if (wal)
            exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    }
    ~FixtureDatabase() { sqlite3_close(m_db); }

    void createTables()
    {
        // INTEGER PRIMARY KEY makes Z_PK the rowid, which SQLite assigns when an insert leaves it
        // out. ZITEM holds the Z_PK of the owning item; no foreign key enforces that link.
        exec("CREATE TABLE ZHISTORYITEM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
             " ZNUMBEROFCOPIES INTEGER, ZFIRSTCOPIEDAT TIMESTAMP, ZLASTCOPIEDAT TIMESTAMP,"
             " ZAPPLICATION VARCHAR, ZPIN VARCHAR, ZTITLE VARCHAR);"
             "CREATE TABLE ZHISTORYITEMCONTENT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
             " ZITEM INTEGER, ZTYPE VARCHAR, ZVALUE BLOB);");
    }

    // One history item with one content row per (type, bytes) pair.
    int addItem(const QList<std::pair<const char*, QByteArray>>& contents, double lastCopied,
                const QVariant& application = QStringLiteral("com.example.editor"), const QVariant& pin = {})
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO ZHISTORYITEM (ZFIRSTCOPIEDAT, ZLASTCOPIEDAT, ZAPPLICATION, ZPIN)"
                           " VALUES (?, ?, ?, ?)",
                           -1, &stmt, nullptr);
        // The first copy is set one minute before the last, so an item added with at(3) has at(2)
        // as its first date. Columns the insert does not name, such as ZTITLE, stay NULL.
        sqlite3_bind_double(stmt, 1, lastCopied - 60);
        sqlite3_bind_double(stmt, 2, lastCopied);
        bindText(stmt, 3, application);
        bindText(stmt, 4, pin);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        // Must be read before the content inserts below, as each of them replaces the connection's
        // last rowid. A trigger's own inserts do not disturb it: SQLite restores the value when
        // the trigger ends.
        const int item = int(sqlite3_last_insert_rowid(m_db));
        for (const auto& [type, bytes] : contents) {
            sqlite3_prepare_v2(m_db, "INSERT INTO ZHISTORYITEMCONTENT (ZITEM, ZTYPE, ZVALUE) VALUES (?, ?, ?)", -1,
                               &stmt, nullptr);
            sqlite3_bind_int(stmt, 1, item);
            sqlite3_bind_text(stmt, 2, type, -1, SQLITE_TRANSIENT);
            // A null QByteArray is stored as SQL NULL, which gives an item whose content row
            // exists but has no value.
            if (bytes.isNull())
                sqlite3_bind_null(stmt, 3);
            else
                sqlite3_bind_blob(stmt, 3, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            sqlite3_finalize(stmt);
        }
        return item;
    }
    int addText(const QString& text, double lastCopied,
                const QVariant& application = QStringLiteral("com.example.editor"), const QVariant& pin = {})
    {
        return addItem({{kText, text.toUtf8()}}, lastCopied, application, pin);
    }

    void exec(const char* sql)
    {
        char* error = nullptr;
        // A failing statement is recorded without ending the test. The message is allocated by
        // SQLite and has to be released with sqlite3_free.
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << error;
            sqlite3_free(error);
        }
    }

private:
    static void bindText(sqlite3_stmt* stmt, int index, const QVariant& value)
    {
        // An invalid QVariant, the default for pin, becomes SQL NULL. The UTF-8 bytes are a
        // temporary that is gone before the statement is stepped, so SQLITE_TRANSIENT is needed to
        // make SQLite take its own copy.
        if (value.isNull())
            sqlite3_bind_null(stmt, index);
        else
            sqlite3_bind_text(stmt, index, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }

    QString m_path;
    sqlite3* m_db = nullptr;
};

class MaccyImportTest : public StoreTest {
protected:
    MaccyImportTest()
    {
        // The member tmp is already constructed here, so its folder was created under the previous
        // TMPDIR. Temporary paths that follow the variable land inside it from now on.
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
    }
    ~MaccyImportTest() override { qputenv("TMPDIR", m_savedTmp); }

    QString dbPath() const { return home.path() + QStringLiteral("/Storage.sqlite"); }

    // No private copy is left behind, whatever the outcome.
    void expectNoCopiesLeft() const
    {
        // Looks for the name prefix directly inside tmp, so the check depends on the importer's
        // copies keeping that prefix and on TMPDIR being redirected.
        EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("larkspan-maccy-*")}, QDir::AllEntries).isEmpty());
    }

    static QByteArray digest(const QString& path)
    {
        QFile file(path);
        // An unreadable file gives an empty array, which differs from every real digest, as those
        // are 32 bytes long.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    void expectRefused(const MaccyImportError& expected)
    {
        // Errors are compared by their description, so two kinds with the same sentence would
        // count as equal. A read that succeeds is a non-fatal failure, so the check for leftover
        // copies still runs.
        try {
            MaccyImporter::read(dbPath());
            ADD_FAILURE() << "read succeeded";
        } catch (const MaccyImportError& error) {
            EXPECT_EQ(error.errorDescription(), expected.errorDescription());
        }
        expectNoCopiesLeft();
    }

    QTemporaryDir tmp;
    QByteArray m_savedTmp;
};

TEST_F(MaccyImportTest, ReadsTextRowsOldestFirstAndCountsTheRest)
{
    {
        // Rows go in out of date order, "third" before "first", so the order expected below can
        // come from the last copied date but not from Z_PK. The scope closes the database, so the
        // digest is taken of a finished file.
        FixtureDatabase db(dbPath());
        db.createTables();
        db.addText(QStringLiteral("third"), at(3));
        db.addText(QStringLiteral("first  "), at(1), QStringLiteral(""));
        db.addText(QStringLiteral("second"), at(2), {}, QStringLiteral("a"));
        db.addText(QStringLiteral("   \n\t"), at(4));
        db.addText(QStringLiteral("fourth"), at(5));
        db.addText(QStringLiteral("fifth"), at(6));
        db.addText(QStringLiteral("sixth"), at(7));
        for (int i = 0; i < 3; ++i)
            db.addItem({{kPNG, QByteArray("\x89PNG....", 8)}}, at(10 + i));
        db.addItem({{kText, QByteArray("\xff\xfe bad", 6)}}, at(20));
        db.addItem({{kText, QByteArray()}}, at(21));
    }
    const QByteArray before = digest(dbPath());
    const MaccyImporter::Result result = MaccyImporter::read(dbPath());
    expectNoCopiesLeft();
    EXPECT_EQ(digest(dbPath()), before);

    ASSERT_EQ(result.entries.size(), 6);
    EXPECT_EQ(result.nonText, 6); // 3 pictures, blanks, invalid UTF-8, no content
    EXPECT_FALSE(result.partial);
    // The trailing spaces survive: a text is kept as it was copied, although one made of nothing
    // but white space is counted as nonText.
    EXPECT_EQ(result.entries[0].text, QStringLiteral("first  "));
    EXPECT_FALSE(result.entries[0].application.has_value());
    EXPECT_EQ(result.entries[1].text, QStringLiteral("second"));
    EXPECT_TRUE(result.entries[1].pinned);
    EXPECT_FALSE(result.entries[1].application.has_value());
    EXPECT_EQ(result.entries[2].application, QStringLiteral("com.example.editor"));
    EXPECT_FALSE(result.entries[2].pinned);
    EXPECT_EQ(result.entries[2].lastCopied, ClipJson::fromReferenceSeconds(at(3)));
    EXPECT_EQ(result.entries[2].firstCopied, ClipJson::fromReferenceSeconds(at(3) - 60));
}

TEST_F(MaccyImportTest, DatesAreKeptWithinTheYears1970To9999)
{
    const QDateTime first(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    struct Case {
        const char* text;
        double lastCopied; // seconds since 2001-01-01
        QDateTime expected;
    };
    // The year 1970 begins 978307200 seconds before 2001, so -978307300 lies 100 seconds too early
    // and is raised to the first allowed moment. 1e15 seconds is over 31 million years ahead and
    // is lowered to the last one. Such entries are kept with a changed date, not dropped.
    const Case cases[] = {
        {"ordinary", at(1), ClipJson::fromReferenceSeconds(at(1))},
        {"far future", 1e15, last},
        {"far past", -1e12, first},
        {"before 1970", -978307300.0, first},
    };
    {
        FixtureDatabase db(dbPath());
        db.createTables();
        for (const Case& c : cases)
            db.addText(QString::fromUtf8(c.text), c.lastCopied);
    }
    const MaccyImporter::Result result = MaccyImporter::read(dbPath());
    ASSERT_EQ(result.entries.size(), int(std::size(cases)));
    for (const Case& c : cases) {
        // Looked up by text because two of the cases end up with the same date, which leaves their
        // order among the entries open.
        const auto entry = std::find_if(result.entries.begin(), result.entries.end(),
                                        [&](const MaccyEntry& e) { return e.text == QString::fromUtf8(c.text); });
        ASSERT_NE(entry, result.entries.end()) << c.text;
        EXPECT_EQ(entry->lastCopied, c.expected)
            << c.text << ": " << entry->lastCopied.toString(Qt::ISODate).toStdString();
        EXPECT_GE(entry->firstCopied, first) << c.text;
        EXPECT_LE(entry->firstCopied, last) << c.text;
    }
}

TEST_F(MaccyImportTest, ReadsChangesStillInTheWriteAheadLogWithoutTouchingThem)
{
    // Stays open during the read, because closing it would fold the log into the main file. The
    // tables and the row are still in the log at that point, so reading the main file alone would
    // find no entry.
    FixtureDatabase db(dbPath(), true);
    db.createTables();
    db.addText(QStringLiteral("in the log"), at(1));
    ASSERT_TRUE(QFileInfo::exists(dbPath() + QStringLiteral("-wal")));
    // Compared again after the read: a checkpoint or a write through the original path could alter
    // or remove the log.
    const QByteArray wal = digest(dbPath() + QStringLiteral("-wal"));

    const MaccyImporter::Result result = MaccyImporter::read(dbPath());
    ASSERT_EQ(result.entries.size(), 1);
    EXPECT_EQ(result.entries[0].text, QStringLiteral("in the log"));
    EXPECT_EQ(digest(dbPath() + QStringLiteral("-wal")), wal);
    expectNoCopiesLeft();
}

TEST_F(MaccyImportTest, RefusesFilesThatAreNoHistory)
{
    expectRefused(MaccyImportError::cannotOpen()); // no file at all

    // 5000 bytes without an SQLite header: the file exists, so the refusal is about missing tables
    // and not about opening. It is removed afterwards so that the next fixture starts a new
    // database at the same path.
    writeFile(dbPath(), QByteArray(5000, 'x'));
    expectRefused(MaccyImportError::noHistoryTables());
    QFile::remove(dbPath());

    {
        FixtureDatabase db(dbPath());
        db.exec("CREATE TABLE ZHISTORYITEMCONTENT (ZITEM INTEGER, ZTYPE VARCHAR, ZVALUE BLOB);");
    }
    expectRefused(MaccyImportError::noHistoryTables());
    QFile::remove(dbPath());

    {
        FixtureDatabase db(dbPath());
        // Both tables exist this time, but the contents table has no ZTYPE column, so finding the
        // table names is not enough to be accepted.
        db.exec("CREATE TABLE ZHISTORYITEM (Z_PK INTEGER PRIMARY KEY, ZAPPLICATION, ZFIRSTCOPIEDAT,"
                " ZLASTCOPIEDAT, ZPIN);"
                "CREATE TABLE ZHISTORYITEMCONTENT (ZITEM INTEGER, ZVALUE BLOB);");
    }
    expectRefused(MaccyImportError::noHistoryTables());
}

TEST_F(MaccyImportTest, RefusesAViewUnderATableName)
{
    {
        FixtureDatabase db(dbPath());
        // The view offers the same item columns as a table would, and the contents table is
        // complete, so what sets this file apart is that ZHISTORYITEM is not a real table.
        db.exec("CREATE TABLE REAL_ITEMS (Z_PK INTEGER PRIMARY KEY, ZAPPLICATION, ZFIRSTCOPIEDAT,"
                " ZLASTCOPIEDAT, ZPIN);"
                "CREATE VIEW ZHISTORYITEM AS SELECT * FROM REAL_ITEMS;"
                "CREATE TABLE ZHISTORYITEMCONTENT (ZITEM INTEGER, ZTYPE VARCHAR, ZVALUE BLOB);");
    }
    expectRefused(MaccyImportError::noHistoryTables());
}

TEST_F(MaccyImportTest, TriggersInTheFileNeverRun)
{
    {
        FixtureDatabase db(dbPath());
        db.createTables();
        db.exec("CREATE TABLE LOG (x);"
                "CREATE TRIGGER sneaky AFTER INSERT ON ZHISTORYITEM BEGIN INSERT INTO LOG VALUES (1); END;");
        // The fixture's own insert fires the trigger and leaves a row in LOG. Emptying the table
        // before the digest is taken means that a row written to this file during the read would
        // change its bytes.
        db.addText(QStringLiteral("plain"), at(1));
        db.exec("DELETE FROM LOG;");
    }
    const QByteArray before = digest(dbPath());
    const MaccyImporter::Result result = MaccyImporter::read(dbPath());
    EXPECT_EQ(result.entries.size(), 1);
    EXPECT_EQ(digest(dbPath()), before);
    expectNoCopiesLeft();
}

TEST_F(MaccyImportTest, ADamagedFileIsReadAsFarAsItGoesAndSaysSo)
{
    const int rows = 400;
    {
        FixtureDatabase db(dbPath());
        db.createTables();
        // One transaction for all 800 inserts, as committing each on its own would be far slower.
        db.exec("BEGIN");
        for (int i = 0; i < rows; ++i)
            db.addText(QStringLiteral("entry %1 ").arg(i) + QString(600, QLatin1Char('x')), at(i));
        db.exec("COMMIT");
    }
    // Damage the pages near the end of the file, where the last rows' contents live.
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    // Overwrites 20 pages of 4096 bytes and leaves the 20 after them intact. Each text is at least
    // 608 bytes, so 400 of them take over 243000 bytes, more than the 163840 stepped back here,
    // and the position stays inside the file.
    file.seek(size - 40 * 4096);
    file.write(QByteArray(20 * 4096, '\xa5'));
    file.close();

    // How far a read gets depends on which pages were hit, so two outcomes are accepted: fewer
    // entries marked as partial, or a refusal that has a message. No copy may remain in either
    // case.
    try {
        const MaccyImporter::Result result = MaccyImporter::read(dbPath());
        EXPECT_TRUE(result.partial);
        EXPECT_LT(result.entries.size(), rows);
    } catch (const MaccyImportError& error) {
        EXPECT_FALSE(error.errorDescription().isEmpty());
    }
    expectNoCopiesLeft();
}

TEST_F(MaccyImportTest, ReadingStopsAtItsBoundsAndReportsWhatWasLeft)
{
    {
        FixtureDatabase db(dbPath());
        db.createTables();
        for (int i = 0; i < 8; ++i)
            db.addText(QStringLiteral("text %1").arg(i), at(i));
        db.addItem({{kPNG, QByteArray("png")}}, at(20));
    }
    MaccyImporter::Limits limits;
    // Of the eight texts the three oldest are returned, "text 0" to "text 2", and 8 - 3 = 5 are
    // reported as unread. The picture is newer than all of them but still counts as nonText, and
    // not as unread.
    limits.maxEntries = 3;
    const MaccyImporter::Result result = MaccyImporter::read(dbPath(), limits);
    ASSERT_EQ(result.entries.size(), 3);
    EXPECT_EQ(result.entries.last().text, QStringLiteral("text 2"));
    EXPECT_TRUE(result.partial);
    EXPECT_EQ(result.unread, 5);
    EXPECT_EQ(result.nonText, 1);

    ClipboardStore& s = makeStore();
    // The import itself knows nothing of the file, so completed() adds what the read found: one
    // item that is no text, the partial flag and the five unread entries.
    const ImportSummary summary = result.completed(HistoryImport::maccyEntries(s, result.entries, {}));
    EXPECT_EQ(summary.message(),
              QStringLiteral("Imported 3 entries. 1 pictures or files skipped (only text is imported). The file could "
                             "only be partly read: 5 more entries were not reached."));

    // A query that runs past its budget is interrupted the same way.
    limits = {};
    // The limits were reset first, so the entry bound of 3 no longer applies and the stop has to
    // come from the step budget. How many entries come through is left open, as long as it is
    // fewer than eight.
    limits.maxQuerySteps = 0;
    const MaccyImporter::Result stopped = MaccyImporter::read(dbPath(), limits);
    EXPECT_TRUE(stopped.partial);
    EXPECT_LT(stopped.entries.size(), 8);
    expectNoCopiesLeft();
}

TEST_F(MaccyImportTest, ImportCountsSecretsDuplicatesAndNamesApplications)
{
    ClipboardStore& s = makeStore();
    insertText(QStringLiteral("known text"), 100);
    const QString card = QStringLiteral("4111 1111 1111 1111");
    insertText(card, 50); // a secret is counted as a secret even when it is already there
    QList<MaccyEntry> entries;
    auto entry = [&](const QString& text, int minutes, std::optional<QString> app = std::nullopt, bool pinned = false) {
        // The first copied date is one minute before the last, the same spacing the fixture
        // database uses.
        entries << MaccyEntry{text, ClipJson::fromReferenceSeconds(at(minutes) - 60),
                              ClipJson::fromReferenceSeconds(at(minutes)), app, pinned};
    };
    entry(QStringLiteral("hello"), 1, QStringLiteral("com.example.editor"));
    entry(QStringLiteral("hello"), 2);
    entry(QStringLiteral("known text"), 3);
    entry(card, 4);
    entry(QStringLiteral("unknown app"), 5, QStringLiteral("org.example.missing"));
    entry(QStringLiteral("pinned"), 6, std::nullopt, true);

    const ImportSummary summary =
        HistoryImport::maccyEntries(s, entries, [](const QString& bundle) -> std::optional<QString> {
            if (bundle == QLatin1String("com.example.editor"))
                return QStringLiteral("Editor");
            return std::nullopt;
        });
    // Imported are the first "hello", "unknown app" and "pinned"; the second "hello" and "known
    // text" are duplicates; the card number is the one secret. With the two entries already there
    // the store holds 2 + 3 = 5.
    EXPECT_EQ(summary, (ImportSummary{3, 2, 1, 0}));
    EXPECT_EQ(s.count(), 5);
    // Returns a copy and does not check for the end of the list, so the text asked for must be in
    // the store.
    const auto find = [&](const QString& text) {
        return *std::find_if(s.items().begin(), s.items().end(), [&](const ClipItem& i) { return i.text == text; });
    };
    EXPECT_EQ(find(QStringLiteral("hello")).sourceApp(), QStringLiteral("Editor"));
    EXPECT_EQ(find(QStringLiteral("hello")).sourceBundleID(), QStringLiteral("com.example.editor"));
    // Of two equal texts in one import the first in the list wins, here the one from minute 1, and
    // it keeps its application.
    EXPECT_EQ(find(QStringLiteral("hello")).date, ClipJson::fromReferenceSeconds(at(1)));
    EXPECT_FALSE(find(QStringLiteral("unknown app")).sourceApp().has_value());
    EXPECT_EQ(find(QStringLiteral("unknown app")).sourceBundleID(), QStringLiteral("org.example.missing"));
    EXPECT_TRUE(s.items().first().pinned);
    EXPECT_EQ(s.items().first().text, QStringLiteral("pinned"));

    // The same texts again: nothing new, nothing saved.
    s.flushSaves();
    // Pending saves are flushed before the count is taken and again before it is compared, so a
    // write caused by the second import cannot be missed or confused with an earlier one.
    const qint64 writes = s.writeCount();
    const ImportSummary again = HistoryImport::maccyEntries(s, entries, {});
    EXPECT_EQ(again.imported, 0);
    // Both "hello" entries, "known text", "unknown app" and "pinned" make five; the card number is
    // still counted as a secret.
    EXPECT_EQ(again.duplicates, 5);
    EXPECT_TRUE(again.message().startsWith(QStringLiteral("Imported 0 entries.")));
    s.flushSaves();
    EXPECT_EQ(s.writeCount(), writes);
}

// Only a text entry of the history with the same text makes an imported text a duplicate: a
// picture or files entry whose text reads the same does not, and neither does an entry that is
// gone by the time of the import.
TEST_F(MaccyImportTest, DuplicatesAreTextsTheHistoryHoldsAsTexts)
{
    ClipboardStore& s = makeStore();
    insertText(QStringLiteral("known text"), 100);
    insertText(QStringLiteral("deleted text"), 90);
    ClipItem picture = textEntry(QStringLiteral("picture text"), clock.now().addSecs(-80));
    picture.setImageHash(QStringLiteral("0123456789abcdef"));
    s.insert(picture);
    ClipItem files = textEntry(QStringLiteral("/tmp/report.txt"), clock.now().addSecs(-70));
    files.setFileURLs(QStringList{QStringLiteral("/tmp/report.txt")});
    s.insert(files);
    s.deleteItem(*std::find_if(s.items().begin(), s.items().end(),
                               [](const ClipItem& i) { return i.text == QStringLiteral("deleted text"); }));
    ASSERT_EQ(s.count(), 3);

    QList<MaccyEntry> entries;
    for (const char* text : {"known text", "picture text", "/tmp/report.txt", "deleted text"}) {
        const QDateTime date = clock.now().addSecs(-10);
        entries << MaccyEntry{QString::fromUtf8(text), date, date, std::nullopt, false};
    }
    const ImportSummary summary = HistoryImport::maccyEntries(s, entries, {});
    // "known text" is the one match. The picture, files and deleted texts are imported, which
    // makes three.
    EXPECT_EQ(summary.duplicates, 1);
    EXPECT_EQ(summary.imported, 3);
}

// Imported entries stand where a stable sort of the history with them appended puts them: pinned
// ones after the pinned entries, the rest by date, after the entries of the same date that were
// there before them.
TEST_F(MaccyImportTest, ImportedEntriesStandWhereSortingTheHistoryWithThemPutsThem)
{
    struct Given {
        const char* text;
        int secondsAgo;
        bool pinned = false;
    };
    struct Case {
        const char* name;
        QList<Given> history;
        QList<Given> imported;
    };
    // With equal dates the history's entry comes first and imported ones keep their own order: the
    // fourth case gives h0, i2, h1, i0, i1, h2, i3, i4. Among pins the date plays no part, so i0
    // stays before the newer i2.
    const QList<Case> cases{
        {"between the entries", {{"h0", 0}, {"h2", 20}, {"h4", 40}}, {{"i3", 30}, {"i1", 10}, {"i5", 50}}},
        {"all newer", {{"h0", 100}, {"h1", 200}}, {{"i0", 10}, {"i1", 5}}},
        {"all older", {{"h0", 1}, {"h1", 2}}, {{"i0", 500}, {"i1", 400}}},
        {"dates equal to the history's and to each other's",
         {{"h0", 10}, {"h1", 20}, {"h2", 30}},
         {{"i0", 20}, {"i1", 20}, {"i2", 10}, {"i3", 30}, {"i4", 40}}},
        {"pins among both",
         {{"h0", 0, true}, {"h1", 10}, {"h2", 20, true}},
         {{"i0", 5, true}, {"i1", 15}, {"i2", 1, true}}},
        {"into an empty history", {}, {{"i0", 20}, {"i1", 30}, {"i2", 10}}},
    };
    // Two pinned entries compare as equal, and so do two unpinned ones with the same date. The
    // stable sort then leaves them in the order they were appended, history first.
    const auto arrangedBefore = [](const ClipItem& a, const ClipItem& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return !a.pinned && a.date > b.date;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.reset();
        store.reset();
        // The history file is removed once the old store is gone and before a new one is made, so
        // that a case does not start with the entries of the previous one.
        QFile::remove(historyPath());
        ClipboardStore& s = makeStore();
        ASSERT_EQ(s.count(), 0);
        QList<ClipItem> expected;
        // The history as the store arranged it, oldest inserted first.
        for (qsizetype i = c.history.size() - 1; i >= 0; --i) {
            const Given& g = c.history.at(i);
            insertText(QString::fromLatin1(g.text), g.secondsAgo);
            if (g.pinned) {
                for (const ClipItem& item : s.items())
                    if (item.text == QString::fromLatin1(g.text)) {
                        // A copy is taken because item refers into the list that togglePin may
                        // rearrange. The loop is left right after the call for the same reason.
                        const ClipItem found = item;
                        s.togglePin(found);
                        break;
                    }
            }
        }
        // Taken from the store after pinning, so the order of the pins is whatever the store gave
        // them and is not assumed here.
        for (const ClipItem& item : s.items())
            expected.append(item);
        QList<MaccyEntry> entries;
        for (const Given& g : c.imported) {
            const QDateTime date = clock.now().addSecs(-g.secondsAgo);
            entries << MaccyEntry{QString::fromLatin1(g.text), date, date, {}, g.pinned};
            ClipItem item = textEntry(QString::fromLatin1(g.text), date);
            item.pinned = g.pinned;
            expected.append(item);
        }
        std::stable_sort(expected.begin(), expected.end(), arrangedBefore);
        // The mark makes the comparison cover the pinned state as well as the order.
        QStringList want;
        for (const ClipItem& item : expected)
            want << item.text.toString() + (item.pinned ? QStringLiteral(" (pinned)") : QString());

        EXPECT_EQ(HistoryImport::maccyEntries(s, entries, {}).imported, c.imported.size());
        QStringList got;
        for (const ClipItem& item : s.items())
            got << item.text.toString() + (item.pinned ? QStringLiteral(" (pinned)") : QString());
        EXPECT_EQ(got, want);
        // Arranged: a new copy still goes to the top of the unpinned entries.
        insertText(QStringLiteral("newest"));
        // Pins stand first, so their number is also the index of the first unpinned entry.
        const qsizetype pins =
            std::count_if(s.items().begin(), s.items().end(), [](const ClipItem& i) { return i.pinned; });
        EXPECT_EQ(s.items().at(pins).text, QStringLiteral("newest"));
    }
}

TEST_F(MaccyImportTest, TheHistoryLimitKeepsTheNewestAndEveryPin)
{
    settings.setHistoryLimit(10);
    ClipboardStore& s = makeStore();
    for (int i = 0; i < 5; ++i)
        insertText(QStringLiteral("mine %1").arg(i), i); // newer than everything imported
    QList<MaccyEntry> entries;
    for (int i = 0; i < 12; ++i)
        entries << MaccyEntry{QStringLiteral("old %1").arg(i), {}, ClipJson::fromReferenceSeconds(at(i)), {}, i == 0};
    // All 12 count as imported although 5 + 12 = 17 entries exceed the limit of 10. The pin takes
    // one place, the five "mine" entries five, and the newest imports, "old 8" to "old 11", the
    // other four.
    const ImportSummary summary = HistoryImport::maccyEntries(s, entries, {});
    EXPECT_EQ(summary.imported, 12);
    EXPECT_EQ(s.count(), 10);
    EXPECT_EQ(s.items().first().text, QStringLiteral("old 0")); // the pin stays, oldest as it is
    EXPECT_TRUE(texts().contains(QStringLiteral("mine 4")));
    EXPECT_TRUE(texts().contains(QStringLiteral("old 11")));
    EXPECT_FALSE(texts().contains(QStringLiteral("old 1")));
}

TEST_F(MaccyImportTest, SummarySentences)
{
    // The values are imported, duplicates, secrets, nonText, partial and unread, in that order. A
    // count of zero drops its sentence, except for the first, which is always there. A partial
    // read with nothing known to be unread names no number.
    const struct {
        ImportSummary summary;
        const char* sentence;
    } cases[] = {
        {{3, 2, 1, 4},
         "Imported 3 entries. 2 already in your history. 1 skipped because they looked like keys, passwords or card "
         "numbers. 4 pictures or files skipped (only text is imported)."},
        {{1, 0, 0, 0}, "Imported 1 entry."},
        {{0, 0, 0, 0}, "Imported 0 entries."},
        {{2, 0, 0, 1, true, 7},
         "Imported 2 entries. 1 pictures or files skipped (only text is imported). The file could only be partly "
         "read: 7 more entries were not reached."},
        {{2, 0, 0, 0, true, 0}, "Imported 2 entries. The file could only be partly read."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.summary.message(), QString::fromUtf8(c.sentence));
}

} // namespace
} // namespace larkspan::test
