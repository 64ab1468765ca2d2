/*
 * Checks backups from both ends: a history and snippets are encoded to JSON and decoded again, and
 * the decoded lists are imported into a live clipboard store or snippet store. Encoding drops
 * sensitive entries, pictures and files and cuts dates to whole seconds, decoding refuses a
 * malformed file as a whole, and importing skips what the store already holds and gives new ids.
 * The JSON tests work on bytes in memory, while the store tests use the settings, clock, folder
 * and vault inherited from the store fixture. Settings and the vault must be in place before a
 * store is made from them.
 */
#include "store/StoreFixture.h"

#include "import/Backup.h"
#include "import/HistoryImport.h"
#include "snippets/SnippetStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/stat.h>

namespace larkspan::test {
namespace {

// The 750 milliseconds are there on purpose: a written date must lose them, so 09:15:02.750 has to
// appear as 09:15:02Z and not be rounded up to 09:15:03Z.
const QDateTime kNow = QDateTime(QDate(2026, 5, 4), QTime(9, 15, 2, 750), Qt::UTC);

// Adds to the store fixture hand-made JSON, so that a test can feed the decoder shapes the encoder
// would not write, and a look at a file's permissions.
class BackupTest : public StoreTest {
protected:
    // Builds the document without going through the encoder, so a mistake shared by encoder and
    // decoder cannot hide. Nothing is checked here: wrong entries go in as given.
    static QByteArray backupOf(const QJsonArray& history, const QJsonArray& snippets = {}, int version = 1)
    {
        return QJsonDocument(QJsonObject{{"version", version},
                                         {"exportedAt", "2026-05-04T09:15:02Z"},
                                         {"history", history},
                                         {"snippets", snippets}})
            .toJson();
    }
    // Holds just an id, a text and a date, which is enough for an entry to decode; the other
    // fields may be absent. The id is the same for each entry made here.
    static QJsonObject entryObject(const QString& text, const QString& date)
    {
        return QJsonObject{{"id", "7F2C1B9E-3A4D-4C5E-9F60-1A2B3C4D5E6F"}, {"text", text}, {"date", date}};
    }
    // Gives the nine permission bits without the file type, or -1 when the file cannot be
    // examined, so a missing file cannot pass for one with the expected mode.
    static int mode(const QString& path)
    {
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    }
};

TEST_F(BackupTest, ExportKeepsOnlyPlainTextEntriesInSortedPrettyForm)
{
    // Of the four entries only this one may be exported. It has many optional fields set, so that
    // one lost on the way shows up in the comparison at the end.
    ClipItem text = textEntry(QStringLiteral("keep me"), kNow);
    text.pinned = true;
    text.setCollection(QStringLiteral("Work"));
    text.setNote(QStringLiteral("a note"));
    // An hour after 09:15:02.750, so the file must say 10:15:02Z: the expiry is cut to the whole
    // second just as the date is.
    text.setExpiresAt(kNow.addSecs(3600));
    text.setRichFile(QStringLiteral("abc.rtf"));
    text.setSourceApp(QStringLiteral("Editor"));
    ClipItem secret = textEntry(QStringLiteral("hunter2"), kNow);
    secret.setSensitiveReason(QStringLiteral("Password"));
    ClipItem picture = textEntry(QStringLiteral("Image"), kNow);
    picture.setImageHash(QStringLiteral("0123abcd"));
    ClipItem file = textEntry(QStringLiteral("report.pdf"), kNow);
    file.setFileURLs(QStringList{QStringLiteral("/tmp/report.pdf")});

    const QByteArray bytes = Backup::encoded({text, secret, picture, file}, {}, kNow);
    const QString json = QString::fromUtf8(bytes);

    // Pretty-printed, keys sorted at the top level, dates with whole seconds in UTC.
    EXPECT_TRUE(json.contains(QLatin1Char('\n')));
    // Key order is checked on the raw text, because a parsed object no longer tells in which order
    // the file had its keys.
    const qsizetype exported = json.indexOf(QLatin1String("\"exportedAt\""));
    const qsizetype history = json.indexOf(QLatin1String("\"history\""));
    const qsizetype snippets = json.indexOf(QLatin1String("\"snippets\""));
    const qsizetype version = json.indexOf(QLatin1String("\"version\""));
    EXPECT_TRUE(exported < history && history < snippets && snippets < version) << json.toStdString();
    EXPECT_TRUE(json.contains(QLatin1String("\"2026-05-04T09:15:02Z\"")));
    EXPECT_TRUE(json.contains(QLatin1String("\"2026-05-04T10:15:02Z\"")));
    EXPECT_FALSE(json.contains(QLatin1String(".750")));
    // The secret's text must be absent from the bytes altogether, which also covers places that
    // the decoder would ignore.
    EXPECT_FALSE(json.contains(QLatin1String("hunter2")));

    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(root.value("version").toInt(), 1);
    EXPECT_TRUE(root.value("snippets").isArray());
    EXPECT_TRUE(root.value("snippets").toArray().isEmpty());
    ASSERT_EQ(root.value("history").toArray().size(), 1);

    // Reading back gives the entry with every field, its dates at the whole second.
    const Backup backup = Backup::decode(bytes);
    ASSERT_EQ(backup.history.size(), 1);
    // Starts as a copy of the entry that was written, so the two dates are the only accepted
    // differences.
    ClipItem expected = text;
    expected.date = QDateTime(QDate(2026, 5, 4), QTime(9, 15, 2), Qt::UTC);
    expected.setExpiresAt(QDateTime(QDate(2026, 5, 4), QTime(10, 15, 2), Qt::UTC));
    EXPECT_EQ(backup.history.first(), expected);
    EXPECT_EQ(backup.exportedAt, expected.date);
}

TEST_F(BackupTest, SnippetsRoundTripWithTheirFolders)
{
    // One snippet has a folder and the other has none, so both the set and the unset case must
    // survive. The list comparison also holds them to their order.
    Snippet a;
    a.keyword = QStringLiteral(";sig");
    a.text = QStringLiteral("Best regards");
    a.folder = QStringLiteral("Mail");
    Snippet b;
    b.keyword = QStringLiteral(";addr");
    b.text = QStringLiteral("1 Main Street");
    const Backup backup = Backup::decode(Backup::encoded({}, {a, b}, kNow));
    EXPECT_EQ(backup.snippets, (QList<Snippet>{a, b}));
    EXPECT_TRUE(backup.history.isEmpty());
}

TEST_F(BackupTest, StrictReadingRefusesTheWholeFile)
{
    // A valid backup from which the cases below are derived by one change each, so that a refusal
    // can be put down to that change.
    const QJsonObject good = QJsonDocument::fromJson(backupOf({entryObject("a", "2026-05-04T09:15:02Z")})).object();
    auto without = [&](const char* key) {
        QJsonObject copy = good;
        copy.remove(QLatin1String(key));
        return QJsonDocument(copy).toJson();
    };
    // Inserting under a key that exists replaces its value, so this gives a right key with a wrong
    // value, where the helper above takes the key away.
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject copy = good;
        copy.insert(QLatin1String(key), value);
        return QJsonDocument(copy).toJson();
    };
    QJsonObject noId = entryObject("a", "2026-05-04T09:15:02Z");
    noId.remove("id");
    // A wrong entry or snippet is not skipped while the rest is read: one bad date or missing id
    // makes the decoder throw for the whole file. The name tells which case failed.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", QByteArray("{\"version\": 1,")},
        {"an array", QByteArray("[]")},
        {"no version", without("version")},
        {"no exportedAt", without("exportedAt")},
        {"no history", without("history")},
        {"no snippets", without("snippets")},
        {"version as text", with("version", "1")},
        {"fractional version", with("version", 1.5)},
        {"history not a list", with("history", QJsonObject())},
        {"fractional seconds", backupOf({entryObject("a", "2026-05-04T09:15:02.500Z")})},
        {"date without zone", backupOf({entryObject("a", "2026-05-04T09:15:02")})},
        {"date as a number", with("exportedAt", 800000000.0)},
        {"date only", backupOf({entryObject("a", "2026-05-04")})},
        {"fractional expiry", backupOf({QJsonObject{{"id", "7F2C1B9E-3A4D-4C5E-9F60-1A2B3C4D5E6F"},
                                                    {"text", "a"},
                                                    {"date", "2026-05-04T09:15:02Z"},
                                                    {"expiresAt", "2026-05-04T09:15:02.1Z"}}})},
        {"entry without id", backupOf({noId})},
        {"entry not an object", backupOf({QJsonValue("text")})},
        {"snippet without keyword",
         backupOf({}, {QJsonObject{{"id", "7F2C1B9E-3A4D-4C5E-9F60-1A2B3C4D5E6F"}, {"text", "x"}}})},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Backup::decode(c.bytes), Backup::ReadError) << c.name;
}

TEST_F(BackupTest, AnyVersionAndUnknownKeysAreAccepted)
{
    // The offset is honoured, not dropped: 09:15:02 at +02:00 is 07:15:02 in UTC. An offset is
    // accepted where a date without any zone is refused.
    QJsonObject entry = entryObject("a", "2026-05-04T09:15:02+02:00");
    entry.insert("futureField", 42);
    // The version must be a whole number, but its value is not limited: 2 is read and kept.
    // Unknown keys are tried both inside an entry and at the top level.
    QJsonObject root = QJsonDocument::fromJson(backupOf({entry}, {}, 2)).object();
    root.insert("extra", "ignored");
    const Backup backup = Backup::decode(QJsonDocument(root).toJson());
    EXPECT_EQ(backup.version, 2);
    ASSERT_EQ(backup.history.size(), 1);
    EXPECT_EQ(backup.history.first().date, QDateTime(QDate(2026, 5, 4), QTime(7, 15, 2), Qt::UTC));
}

TEST_F(BackupTest, ImportAddsNewTextsOnceWithFreshIds)
{
    ClipboardStore& s = makeStore();
    insertText(QStringLiteral("already here"), 10);
    // A picture whose text equals that of a backup entry. It does not count as a duplicate, so the
    // plain text "Screenshot" is still added beside it.
    ClipItem picture = textEntry(QStringLiteral("Screenshot"), clock.now().addSecs(-5));
    picture.setImageHash(QStringLiteral("feedface"));
    s.insert(picture);

    ClipItem kept = textEntry(QStringLiteral("from backup"), clock.now().addSecs(-100));
    kept.pinned = true;
    kept.setCollection(QStringLiteral("Work"));
    kept.setNote(QStringLiteral("remember"));
    kept.setRichFile(QStringLiteral("gone.rtf"));
    // Four entries go in and two are new: "from backup" and "Screenshot". "already here" is in the
    // store, and the second "from backup" repeats the first within the same file. With the two
    // entries stored before, that makes four.
    const Backup backup = Backup::decode(Backup::encoded({kept, textEntry(QStringLiteral("already here"), clock.now()),
                                                          textEntry(QStringLiteral("Screenshot"), clock.now()),
                                                          textEntry(QStringLiteral("from backup"), clock.now())},
                                                         {}, kNow));

    EXPECT_EQ(HistoryImport::backupEntries(s, backup.history), 2);
    ASSERT_EQ(s.count(), 4);
    const auto found = std::find_if(s.items().begin(), s.items().end(),
                                    [](const ClipItem& i) { return i.text == QLatin1String("from backup"); });
    ASSERT_NE(found, s.items().end());
    // The entry found is the first of the two with this text: it has that one's pin, note and
    // older date, although the repeat is newer. The id is new, and the rich file name is dropped,
    // though the backup carries it.
    EXPECT_NE(found->id, kept.id);
    EXPECT_TRUE(found->pinned);
    EXPECT_EQ(found->collection(), kept.collection());
    EXPECT_EQ(found->note(), kept.note());
    EXPECT_FALSE(found->richFile().has_value());
    EXPECT_EQ(found->date, kept.date.addMSecs(-kept.date.time().msec()));
    EXPECT_EQ(s.items().first().text, QStringLiteral("from backup")); // pinned first

    // A second import adds nothing and writes nothing.
    s.flushSaves();
    // The flush before this puts the first import's pending save into the count. The flush after
    // the second import brings out any save that one caused, so equal counts mean that it asked
    // for none.
    const qint64 writes = s.writeCount();
    EXPECT_EQ(HistoryImport::backupEntries(s, backup.history), 0);
    s.flushSaves();
    EXPECT_EQ(s.writeCount(), writes);
}

TEST_F(BackupTest, ImportKeepsTheHistoryLimitButCountsEveryAddedEntry)
{
    settings.setHistoryLimit(100);
    ClipboardStore& s = makeStore();
    for (int i = 0; i < 100; ++i)
        insertText(QStringLiteral("old %1").arg(i), 1000 + i);
    // The store is full at 100, so ten newer entries must push out the ten oldest, "old 90" to
    // "old 99". The ten older ones are themselves the first to go.
    QList<ClipItem> newer, older;
    for (int i = 0; i < 10; ++i) {
        newer << textEntry(QStringLiteral("newer %1").arg(i), clock.now().addSecs(-i));
        older << textEntry(QStringLiteral("older %1").arg(i), clock.now().addSecs(-5000 - i));
    }
    EXPECT_EQ(HistoryImport::backupEntries(s, newer), 10);
    EXPECT_EQ(s.count(), 100);
    EXPECT_TRUE(texts().contains(QStringLiteral("newer 9")));
    EXPECT_FALSE(texts().contains(QStringLiteral("old 90")));
    EXPECT_TRUE(texts().contains(QStringLiteral("old 89")));

    // Still 10, although none of them stays: the result counts the entries added, not those left
    // once the limit has been applied.
    EXPECT_EQ(HistoryImport::backupEntries(s, older), 10);
    EXPECT_EQ(s.count(), 100);
    for (const QString& text : texts())
        EXPECT_FALSE(text.startsWith(QLatin1String("older"))) << text.toStdString();
}

TEST_F(BackupTest, PinnedEntriesAreNeverTrimmed)
{
    settings.setHistoryLimit(3);
    ClipboardStore& s = makeStore();
    for (int i = 0; i < 3; ++i) {
        insertText(QStringLiteral("pinned %1").arg(i), i);
        // Pinned entries come first, so after i pins the new unpinned entry stands at index i. It
        // is copied, because togglePin changes the list it came from.
        const ClipItem newest = s.items().at(i); // after the pinned ones
        ASSERT_FALSE(newest.pinned);
        s.togglePin(newest);
    }
    // With pinned entries in front, a pinned last entry means that all three are pinned and the
    // limit of 3 is already used up.
    ASSERT_EQ(s.items().last().pinned, true);
    QList<ClipItem> more;
    for (int i = 0; i < 2; ++i) {
        ClipItem item = textEntry(QStringLiteral("imported %1").arg(i), clock.now().addSecs(-50 - i));
        item.pinned = true;
        more << item;
    }
    // Both are added and kept, which makes 5 entries under a limit of 3: pinned entries stay even
    // when they alone exceed it.
    EXPECT_EQ(HistoryImport::backupEntries(s, more), 2);
    EXPECT_EQ(s.count(), 5);
}

TEST_F(BackupTest, SkipsSecretsPicturesAndFilesGivenToImport)
{
    // The entries are handed straight to the import, without the encoder that would have left them
    // out, so the import has to do its own filtering.
    ClipboardStore& s = makeStore();
    ClipItem secret = textEntry(QStringLiteral("s"), kNow);
    secret.setSensitiveReason(QStringLiteral("Password"));
    ClipItem picture = textEntry(QStringLiteral("p"), kNow);
    picture.setImageHash(QStringLiteral("abc"));
    ClipItem file = textEntry(QStringLiteral("f"), kNow);
    file.setFileURLs(QStringList{QStringLiteral("/x")});
    EXPECT_EQ(HistoryImport::backupEntries(s, {secret, picture, file}), 0);
    EXPECT_EQ(s.count(), 0);
}

TEST_F(BackupTest, WrittenFileIsPrivateAndReadsBack)
{
    const QString path = home.path() + QStringLiteral("/Larkspan Backup.json");
    writeFile(path, "old");
    // The existing file is readable by group and others (0644). Writing over it must end at 0600
    // and not take over the old file's mode.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                    | QFileDevice::ReadGroup);
    const QByteArray bytes = Backup::encoded({textEntry(QStringLiteral("one"), kNow)}, {}, kNow);
    Backup::write(bytes, path);
    EXPECT_EQ(mode(path), 0600);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(Backup::read(path).history.size(), 1);

    EXPECT_THROW(Backup::read(home.path() + QStringLiteral("/missing.json")), Backup::ReadError);
    // Missing folders are not created on writing; the caller gets a WriteError.
    EXPECT_THROW(Backup::write(bytes, home.path() + QStringLiteral("/no/such/folder/b.json")), Backup::WriteError);
    writeFile(path, "\x00\xff garbage");
    EXPECT_THROW(Backup::read(path), Backup::ReadError);
}

TEST_F(BackupTest, EveryWrittenBackupReadsBack)
{
    // A whole history with every field in use and dates anywhere a history file can hold them:
    // what is written reads back, with its dates in whole seconds within the years 1970 to 9999.
    const QDateTime first(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // A date as it is given to the encoder, and the date expected after reading back.
    struct Case {
        QDateTime date;
        QDateTime expected;
    };
    // Dates outside the range move to its nearer end: 1969-12-31 23:59:59.999 becomes the first
    // second of 1970, and year 10000 the last second of 9999. Inside the range only the fraction
    // is cut, so 23:59:59.999 on the last day stays in 9999 and does not round up into a fifth
    // digit.
    const QList<Case> dates{
        {kNow, kNow.addMSecs(-750)},
        {ClipJson::fromReferenceSeconds(1e15), last},
        {ClipJson::fromReferenceSeconds(-1e15), first},
        {QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), last},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), first},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), last},
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 1), Qt::UTC), first},
    };
    QList<ClipItem> history;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        ClipItem item = textEntry(QStringLiteral("entry %1").arg(i), dates[i].date);
        item.pinned = i % 2 == 0;
        item.setCollection(QStringLiteral("Work"));
        item.setNote(QStringLiteral("note \u2713"));
        item.setSourceApp(QStringLiteral("Editor"));
        item.setSourceBundleID(QStringLiteral("org.example.editor"));
        // Takes the dates from the other end of the list, so each one is also tried as an expiry:
        // entry 0 expires at the seventh date, entry 6 at the first.
        item.setExpiresAt(dates[dates.size() - 1 - i].date);
        item.fromOtherDevice = i == 1;
        history << item;
    }
    // The encoder leaves this picture out, so the history has one entry more than the backup read
    // from it. Being last, it does not shift the indexes compared below.
    ClipItem picture = textEntry(QStringLiteral("picture"), ClipJson::fromReferenceSeconds(1e15));
    picture.setImageHash(QStringLiteral("abc"));
    history << picture;
    Snippet snippet;
    snippet.keyword = QStringLiteral(";sig");
    snippet.text = QStringLiteral("Best,\nAnn");
    const QList<Snippet> snippets{snippet};

    Backup backup;
    ASSERT_NO_THROW(backup = Backup::decode(Backup::encoded(history, snippets, kNow)));
    ASSERT_EQ(backup.history.size(), dates.size());
    EXPECT_EQ(backup.snippets, snippets);
    for (qsizetype i = 0; i < dates.size(); ++i) {
        ClipItem expected = history[i];
        expected.date = dates[i].expected;
        expected.setExpiresAt(dates[dates.size() - 1 - i].expected);
        EXPECT_EQ(backup.history[i], expected)
            << i << ": " << backup.history[i].date.toString(Qt::ISODate).toStdString();
    }

    // What was read back writes the same backup again.
    EXPECT_EQ(Backup::encoded(backup.history, backup.snippets, kNow), Backup::encoded(history, snippets, kNow));
}

TEST_F(BackupTest, SnippetStoreImportsNewKeywordsAndKeepsThem)
{
    Snippet existing;
    existing.keyword = QStringLiteral(";a");
    existing.text = QStringLiteral("A");
    Snippet fresh;
    fresh.keyword = QStringLiteral(";b");
    fresh.text = QStringLiteral("B");
    Snippet empty;
    empty.text = QStringLiteral("no keyword");
    // Same keyword and id as the snippet before it but another text, so the text that is kept
    // shows which of the two won.
    Snippet again = fresh;
    again.text = QStringLiteral("second ;b");

    // Made before the stores, which hold only a plain pointer to it, and kept by the fixture so
    // that it outlives them.
    vault = std::make_unique<Vault>(QByteArray(32, 'k'));
    // A list emptied by the user (no starter snippets).
    QDir().mkpath(folder);
    // The file is plain although the store gets a vault: an unsealed list is still read, and the
    // first save replaces it with a sealed one.
    writeFile(folder + QStringLiteral("/snippets.json"), "[]");
    {
        SnippetStore snippets(folder, vault.get());
        EXPECT_EQ(snippets.importSnippets({existing}), 1);
        // Only ";b" is added. ";a" is already stored, the one without a keyword is skipped, and
        // the second ";b" loses to the first in the same list.
        EXPECT_EQ(snippets.importSnippets({existing, empty, fresh, again}), 1);
        ASSERT_EQ(snippets.count(), 2);
        EXPECT_EQ(snippets.items()[1].text, QStringLiteral("B"));
        EXPECT_NE(snippets.items()[1].id, fresh.id);
        EXPECT_EQ(snippets.importSnippets({}), 0);
    }
    EXPECT_TRUE(Vault::isSealed(readFile(folder + QStringLiteral("/snippets.json"))));
    // Opened after the first store has gone out of scope, so these two snippets can come only from
    // the sealed file.
    SnippetStore reopened(folder, vault.get());
    EXPECT_EQ(reopened.count(), 2);

    // Without the key the sealed file cannot be read: it stays as it is and is never overwritten;
    // the starter snippets live in memory only, and saving says it cannot.
    const QByteArray sealed = readFile(folder + QStringLiteral("/snippets.json"));
    SnippetStore withoutKey(folder, nullptr);
    // These two are the starter snippets, not the two imported above; the equal number is a
    // coincidence.
    EXPECT_EQ(withoutKey.count(), 2);
    EXPECT_FALSE(withoutKey.saveSucceeded());
    EXPECT_EQ(readFile(folder + QStringLiteral("/snippets.json")), sealed);
    // A missing key is not taken for a damaged file, so the sealed list is not set aside under
    // another name and can be opened again once the key is there.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/snippets.json.unreadable")));
}

} // namespace
} // namespace larkspan::test
