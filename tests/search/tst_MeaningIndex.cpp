/*
 * Tests meaning search from the index on disk up to the mixed ranking. MeaningIndex turns eligible
 * entries into 384-value vectors in a background task, saves them to search-index.bin and hands
 * out snapshots, which HybridSearch combines with the word hits of a Retriever; MeaningVectors
 * holds the rows and scores them. The index tests run a small synthetic model and must wait for
 * the task to end before they read results. Where exact scores matter, vectors are made by hand
 * instead, so that each cosine is known beforehand.
 */
#include "search/HybridSearch.h"
#include "search/MeaningIndex.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"

#include "ModelFixtures.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using namespace larkspan;
using larkspan::test::writeFile;
using larkspan::test::writeSyntheticModel;

namespace {

// The identifier comes with the new ClipItem, so two entries with the same text still have
// separate vectors in the index.
ClipItem meaningItem(const QString& text)
{
    ClipItem c;
    c.text = text;
    c.date = QDateTime::currentDateTimeUtc();
    return c;
}

// Text and labels are optional so that "not read yet" (nullopt) and "read, nothing found" (empty)
// can both be tested. The fixed text "Picture" must not count as something to index: a picture
// with neither text nor labels yields no index text.
ClipItem pictureItem(std::optional<QString> imageText, std::optional<QStringList> labels)
{
    ClipItem c;
    c.text = QStringLiteral("Picture");
    c.setImageHash(QStringLiteral("abc123"));
    c.setImageText(std::move(imageText));
    c.setImageLabels(std::move(labels));
    return c;
}

// A file that cannot be opened reads as empty, so tests that must tell a missing file from an
// empty one check QFile::exists as well.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A unit vector along axis `axis` tilted towards axis 0 so that its dot with axis 0 is `cosine`.
std::vector<float> tilted(float cosine, int axis)
{
    // The rest of the length goes to the other axis: a cosine of 0.6 leaves sqrt(1 − 0.36) = 0.8
    // there. The max keeps rounding from putting a negative number under the root. With axis 0
    // only the first value is set, so tilted(1, 0) is the axis itself, used as query.
    std::vector<float> v(384, 0.0f);
    v[0] = cosine;
    if (axis > 0)
        v[size_t(axis)] = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
    return v;
}

// Builds one record as the index file stores it: 16 bytes of identifier, 8 of text hash with the
// lowest byte first, then 384 floats of 4 bytes as they lie in memory. That makes 16 + 8 + 1536 =
// 1560 bytes, the number the file size checks count with.
QByteArray record(const QUuid& id, quint64 hash, const std::vector<float>& v)
{
    QByteArray r = id.toRfc4122();
    for (int i = 0; i < 8; ++i)
        r.append(char((hash >> (8 * i)) & 0xFF));
    r.append(reinterpret_cast<const char*>(v.data()), 384 * 4);
    return r;
}

// Puts the 12-byte header, eight bytes of magic and a 4-byte record count with the lowest byte
// first, before the records. The count always fits the records given, so extraBytes makes a file
// whose length disagrees with its own header.
QByteArray indexFile(const QList<QByteArray>& records, int extraBytes = 0)
{
    QByteArray b("LKSIDX01");
    const quint32 n = quint32(records.size());
    for (int i = 0; i < 4; ++i)
        b.append(char((n >> (8 * i)) & 0xFF));
    for (const QByteArray& r : records)
        b.append(r);
    b.append(QByteArray(extraBytes, 'x'));
    return b;
}

} // namespace

// The members depend on their order: the model file needs its folder, located needs the model
// path, and makeIndex needs the clock, so index comes last. Being last it is also destroyed first,
// while the folders, the clock and the values its callbacks read still exist.
class MeaningIndexTest : public ::testing::Test {
protected:
    test::ScopedHome home;
    QTemporaryDir modelDir;
    QTemporaryDir storeDir;
    // Time moves only when a test advances it, so the one-minute wait before the weights are
    // released needs no real waiting.
    ManualClock clock;
    QString modelPath = writeSyntheticModel(modelDir);
    std::optional<QString> located = modelPath;
    bool meaningSearch = true;
    std::unique_ptr<MeaningIndex> index = makeIndex();

    // Both callbacks read the fixture's members when they are called, not when they are set. A
    // test can therefore take the model away or switch the setting off in the middle of a run, and
    // every index made here sees it.
    std::unique_ptr<MeaningIndex> makeIndex()
    {
        auto i = std::make_unique<MeaningIndex>(clock);
        i->setModelLocator([this] { return located; });
        i->setMeaningSearchSetting([this] { return meaningSearch; });
        return i;
    }
    QString file() const { return QDir(storeDir.path()).filePath(QStringLiteral("search-index.bin")); }
    // Returns false if the background task is still running after 20 seconds, so callers have to
    // check the result.
    bool settle()
    {
        return test::waitUntil([&] { return !index->isWorking(); }, 20000);
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with an index that may still be working.
    void refreshAndWait(const QList<ClipItem>& history)
    {
        index->refresh(history);
        ASSERT_TRUE(settle());
    }
};

TEST_F(MeaningIndexTest, IndexTextOfEntries)
{
    EXPECT_EQ(MeaningIndex::indexText(meaningItem(QStringLiteral("hello"))), QStringLiteral("hello"));
    EXPECT_EQ(MeaningIndex::indexText(pictureItem(std::nullopt, QStringList{"document", "receipt"})),
              QStringLiteral("Picture of receipt, document"));
    // Recognised text comes first and the labels follow on a line of their own. The label
    // "document" is given first but comes out after "receipt".
    EXPECT_EQ(MeaningIndex::indexText(pictureItem(QStringLiteral("TOTAL 12"), QStringList{"document", "receipt"})),
              QStringLiteral("TOTAL 12\nPicture of receipt, document"));
    // Text and labels that are present but empty count the same as missing ones: there is nothing
    // to embed, so the result is nullopt rather than an empty string.
    EXPECT_EQ(MeaningIndex::indexText(pictureItem(QString(), QStringList{})), std::nullopt);
    EXPECT_EQ(MeaningIndex::indexText(pictureItem(std::nullopt, std::nullopt)), std::nullopt);
    ClipItem secretPicture = pictureItem(QStringLiteral("x"), std::nullopt);
    secretPicture.setSensitiveReason(QStringLiteral("Password"));
    EXPECT_EQ(MeaningIndex::indexText(secretPicture), std::nullopt);
    ClipItem secret = meaningItem(QStringLiteral("hunter2"));
    secret.setSensitiveReason(QStringLiteral("Password"));
    EXPECT_EQ(MeaningIndex::indexText(secret), std::nullopt);
    ClipItem files = meaningItem(QStringLiteral("a.txt"));
    files.setFileURLs(QStringList{"/tmp/a.txt"});
    EXPECT_EQ(MeaningIndex::indexText(files), std::nullopt);
    EXPECT_EQ(MeaningIndex::indexText(meaningItem(QString())), std::nullopt);
}

TEST_F(MeaningIndexTest, HashIsFnv1aOfUtf8)
{
    // No byte is mixed in for an empty string, so its hash is the 64-bit FNV-1a starting value.
    EXPECT_EQ(MeaningIndex::hash(QString()), 14695981039346656037ULL);
    EXPECT_EQ(MeaningIndex::hash(QStringLiteral("a")), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(MeaningIndex::hash(QStringLiteral("foobar")), 0x85944171f73967e8ULL);
    EXPECT_EQ(MeaningIndex::hash(QStringLiteral("é")), MeaningIndex::hash(QString::fromUtf8("\xC3\xA9")));
}

TEST_F(MeaningIndexTest, LocatorPrefersAnExistingEnvironmentFile)
{
    QTemporaryDir resources;
    const QString bundled = writeFile(resources, QStringLiteral("search-model.lminilm"), "x");
    QProcessEnvironment env;
    env.insert(QStringLiteral("LARKSPAN_MINILM"), modelPath);
    // The variable wins over the resource folder as long as its file exists. When it names a
    // missing file the search falls back to the folder, and with neither in place there is no
    // model.
    EXPECT_EQ(SearchModelLocator::url({resources.path()}, env), modelPath);
    env.insert(QStringLiteral("LARKSPAN_MINILM"), modelDir.filePath(QStringLiteral("missing.lminilm")));
    EXPECT_EQ(SearchModelLocator::url({resources.path()}, env), bundled);
    EXPECT_EQ(SearchModelLocator::url({modelDir.filePath(QStringLiteral("none"))}, env), std::nullopt);
}

TEST_F(MeaningIndexTest, IndexesEligibleEntriesSavesAndSkipsUnchanged)
{
    index->configure(storeDir.path(), nullptr);
    ClipItem secret = meaningItem(QStringLiteral("hunter2"));
    secret.setSensitiveReason(QStringLiteral("Password"));
    // The two long texts sit on either side of the limit: 2000 characters are used whole, while
    // the 2001st of the other is cut off before hashing and embedding.
    const QString exact(2000, QLatin1Char('a'));
    const QString longer = QString(2000, QLatin1Char('b')) + QLatin1Char('c');
    QList<ClipItem> history = {meaningItem(QStringLiteral("lunch at noon")),
                               meaningItem(exact),
                               meaningItem(longer),
                               secret,
                               pictureItem(std::nullopt, QStringList{"dog"}),
                               pictureItem(std::nullopt, std::nullopt)};
    refreshAndWait(history);
    // Four of the six count: the secret and the picture with neither text nor labels are left out.
    // The file then holds 12 + 1560 × 4 = 6252 bytes.
    EXPECT_EQ(index->eligible(), 4);
    EXPECT_EQ(index->indexed(), 4);
    EXPECT_EQ(index->entryCount(), 4);
    EXPECT_FALSE(index->entry(secret.id));
    // The long entry's vector is made from its first 2000 characters.
    EXPECT_EQ(index->entry(history[2].id)->textHash, MeaningIndex::hash(longer.left(2000)));
    EXPECT_EQ(index->entry(history[1].id)->textHash, MeaningIndex::hash(exact));
    EXPECT_EQ(readAll(file()).size(), 12 + 1560 * 4);

    // Nothing changed: no work starts, nothing is written.
    const QDateTime written = QFileInfo(file()).lastModified();
    // The spy is connected only after the first run has ended, so any signal it counts comes from
    // the second refresh.
    QSignalSpy working(index.get(), &MeaningIndex::isWorkingChanged);
    index->refresh(history);
    EXPECT_EQ(working.count(), 0);
    EXPECT_FALSE(index->isWorking());
    EXPECT_EQ(index->indexed(), 4);
    EXPECT_EQ(QFileInfo(file()).lastModified(), written);

    // An edit embeds again; a deletion drops the vector.
    const auto oldVector = index->entry(history[0].id)->vector;
    // The edited entry keeps its identifier, so only the text hash tells the index that the stored
    // vector is out of date. With the second entry removed as well, 4 − 1 = 3 vectors stay and the
    // file shrinks to 4692 bytes.
    history[0].text = QStringLiteral("dinner at eight");
    history.removeAt(1);
    refreshAndWait(history);
    EXPECT_EQ(index->entryCount(), 3);
    EXPECT_EQ(index->entry(history[0].id)->textHash, MeaningIndex::hash(QStringLiteral("dinner at eight")));
    EXPECT_NE(index->entry(history[0].id)->vector, oldVector);
    EXPECT_EQ(readAll(file()).size(), 12 + 1560 * 3);

    // A new index reads the file back.
    auto again = makeIndex();
    // configure reads the file at once; no refresh is needed before the entries are there.
    again->configure(storeDir.path(), nullptr);
    EXPECT_EQ(again->entryCount(), 3);
    EXPECT_EQ(again->entry(history[0].id)->vector, index->entry(history[0].id)->vector);

    // An empty history drops every vector and saves an empty index.
    refreshAndWait({});
    EXPECT_EQ(index->eligible(), 0);
    EXPECT_EQ(index->indexed(), 0);
    // What is left is the header alone, with a count of zero. The file is rewritten, not deleted,
    // unlike when the index is cleared.
    EXPECT_EQ(readAll(file()), QByteArray("LKSIDX01") + QByteArray(4, '\0'));
}

// Turning meaning search off empties the index and deletes its file, each time it is turned off;
// turning it on, or any other setting, keeps it.
TEST_F(MeaningIndexTest, TurningMeaningSearchOffClearsTheIndex)
{
    DefaultsStore defaults(home.configHome() + QStringLiteral("/settings.ini"));
    AppSettings settings(defaults, {});
    index->configure(storeDir.path(), nullptr);
    // From here on the index reacts to the settings object. The fixture's own meaningSearch stays
    // true throughout, so the clearing seen below comes through this link.
    index->followSettings(settings);
    refreshAndWait({meaningItem(QStringLiteral("lunch at noon"))});
    ASSERT_EQ(index->entryCount(), 1);
    ASSERT_TRUE(QFile::exists(file()));

    settings.setMeaningSearch(true);
    settings.setSuggestForApp(false);
    EXPECT_EQ(index->entryCount(), 1);
    EXPECT_TRUE(QFile::exists(file()));

    settings.setMeaningSearch(false);
    EXPECT_EQ(index->entryCount(), 0);
    EXPECT_EQ(index->indexed(), 0);
    EXPECT_FALSE(QFile::exists(file()));

    // Off again clears again: a file that came back goes too.
    QFile back(file());
    ASSERT_TRUE(back.open(QIODevice::WriteOnly));
    back.write(indexFile({}));
    back.close();
    // The value was already false, so the index has to act on each call that turns the setting
    // off, not just on a change of value.
    settings.setMeaningSearch(false);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(MeaningIndexTest, BatchesOfSixteen)
{
    index->configure(storeDir.path(), nullptr);
    QList<ClipItem> history;
    for (int i = 0; i < 17; ++i)
        history << meaningItem(QStringLiteral("note %1").arg(i));
    // Collects the count at every change signal. Seventeen entries make a batch of 16 and a batch
    // of 1, so 16 has to show up on the way and 17 at the end.
    QList<int> published;
    QObject::connect(index.get(), &MeaningIndex::indexedChanged, [&] { published << index->indexed(); });
    index->refresh(history);
    EXPECT_TRUE(index->isWorking());
    // A refresh while the task runs starts no second task.
    index->refresh(history);
    ASSERT_TRUE(settle());
    EXPECT_EQ(published.last(), 17);
    EXPECT_TRUE(published.contains(16));
    EXPECT_EQ(index->entryCount(), 17);
}

TEST_F(MeaningIndexTest, ClearDuringIndexingDropsEverything)
{
    index->configure(storeDir.path(), nullptr);
    QList<ClipItem> history;
    for (int i = 0; i < 40; ++i)
        history << meaningItem(QStringLiteral("entry number %1").arg(i));
    // Indexing one entry first puts a file on disk; without it the check that clear deletes the
    // file would prove nothing.
    refreshAndWait(history.mid(0, 1));
    ASSERT_TRUE(QFile::exists(file()));
    const int eligibleBefore = index->eligible();
    index->refresh(history);
    ASSERT_TRUE(index->isWorking());
    // clear takes effect at once, without waiting for the batch under way. The indexed count drops
    // to 0, but eligible stays at 40, since the history has not changed.
    index->clear();
    EXPECT_FALSE(index->isWorking());
    EXPECT_EQ(index->indexed(), 0);
    EXPECT_EQ(index->eligible(), 40);
    EXPECT_NE(eligibleBefore, 40);
    EXPECT_FALSE(QFile::exists(file()));
    // The batch that was running returns and is dropped.
    test::waitUntil([] { return false; }, 1000);
    EXPECT_EQ(index->entryCount(), 0);
    EXPECT_FALSE(index->isWorking());
    EXPECT_FALSE(QFile::exists(file()));
    // The dropped batch may have loaded the weights again; they go after the usual wait.
    clock.advanceSeconds(61);
    // The simulated 61 seconds exceed the one-minute wait, so the weights must be gone even if the
    // late batch brought them back. The model object itself is still held.
    EXPECT_FALSE(index->heldModel()->isLoaded());
}

TEST_F(MeaningIndexTest, SnapshotSettingAndWeightRelease)
{
    index->configure(storeDir.path(), nullptr);
    EXPECT_FALSE(index->snapshot()); // empty
    refreshAndWait({meaningItem(QStringLiteral("travel ticket"))});
    auto snap = index->snapshot();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->vectors.size(), 1);
    EXPECT_EQ(snap->model, index->heldModel());
    EXPECT_TRUE(index->heldModel()->isLoaded());
    // Released after 60 unused seconds: at 59 the weights are still there. Taking a snapshot
    // starts the count again, so another 59 seconds leave them loaded although 118 have passed,
    // and 1.5 more make 60.5 since the snapshot and release them.
    clock.advanceSeconds(59);
    EXPECT_TRUE(index->heldModel()->isLoaded());
    ASSERT_TRUE(index->snapshot()); // restarts the wait
    clock.advanceSeconds(59);
    EXPECT_TRUE(index->heldModel()->isLoaded());
    clock.advanceSeconds(1.5);
    EXPECT_FALSE(index->heldModel()->isLoaded());
    // The snapshot still works: the next vector loads the weights again.
    EXPECT_EQ(snap->model->embed(QStringLiteral("x")).size(), 384u);

    meaningSearch = false;
    EXPECT_FALSE(index->snapshot());
    const int eligible = index->eligible();
    // An empty history would bring eligible down to 0 if this refresh ran; the unchanged count
    // shows that it returned early.
    index->refresh(QList<ClipItem>{});
    EXPECT_EQ(index->eligible(), eligible); // a refresh does nothing while the setting is off
}

TEST_F(MeaningIndexTest, NoModelOrDamagedModel)
{
    index->configure(storeDir.path(), nullptr);
    // With no model located, refresh gives up before it even counts the eligible entries.
    located.reset();
    EXPECT_FALSE(index->isAvailable());
    index->refresh({meaningItem(QStringLiteral("a"))});
    EXPECT_EQ(index->eligible(), 0);
    // Availability goes by whether a file is located until loading is tried, so the damaged model
    // still counts as available here. The refresh finds the damage before it returns, which is why
    // nothing has to be waited for.
    located = writeFile(modelDir, QStringLiteral("bad.lminilm"), QByteArray("LKSMLM01") + QByteArray(40, '\0'));
    EXPECT_TRUE(index->isAvailable());
    index->refresh({meaningItem(QStringLiteral("a"))});
    EXPECT_FALSE(index->isWorking());
    EXPECT_FALSE(index->isAvailable()); // failed for the rest of the run
    // Pointing back to the good model does not help: this index remembers the failure and does not
    // try again.
    located = modelPath;
    EXPECT_FALSE(index->isAvailable());
    EXPECT_FALSE(index->snapshot());
}

TEST_F(MeaningIndexTest, DamagedFilesAreIgnoredNotMoved)
{
    const ClipItem a = meaningItem(QStringLiteral("alpha"));
    const QByteArray good = record(a.id, MeaningIndex::hash(a.text.toString()), tilted(1, 0));
    // Each case breaks one rule of the format: 7 and 11 bytes fall short of the 12-byte header,
    // the third has another magic, and the last is longer than its record count allows.
    const QByteArray cases[] = {
        QByteArray("LKSIDX0"),                                            // 11 bytes... and shorter than a header
        QByteArray(11, 'x'), indexFile({good}).replace(0, 8, "LKSIDX02"), // other magic
        indexFile({good}, 1),                                             // one byte too many
    };
    for (const QByteArray& bytes : cases) {
        writeFile(storeDir, QStringLiteral("search-index.bin"), bytes);
        auto i = makeIndex();
        i->configure(storeDir.path(), nullptr);
        EXPECT_EQ(i->entryCount(), 0);
        // The bytes must be the same after configure: a plain file that cannot be read is left in
        // place, with no copy set aside.
        EXPECT_EQ(readAll(file()), bytes);
        EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".unreadable")));
    }
    // A repeated identifier keeps the last record; a non-finite vector is refused.
    std::vector<float> bad = tilted(1, 0);
    // A single NaN among the 384 values is enough to refuse the record. Only that record is
    // dropped, the others in the file still load.
    bad[5] = std::nanf("");
    const ClipItem b = meaningItem(QStringLiteral("beta"));
    writeFile(storeDir, QStringLiteral("search-index.bin"),
              indexFile({good, record(a.id, 42, tilted(0.5f, 1)), record(b.id, 7, bad)}));
    auto i = makeIndex();
    i->configure(storeDir.path(), nullptr);
    // Three records leave one entry: the second for the same identifier replaces the first, so its
    // hash 42 is found, and the one with the NaN is skipped.
    EXPECT_EQ(i->entryCount(), 1);
    EXPECT_EQ(i->entry(a.id)->textHash, 42u);
    EXPECT_FALSE(i->entry(b.id));
}

TEST_F(MeaningIndexTest, SealedFiles)
{
    // Two different 32-byte keys, so that a file sealed with one cannot be opened with the other.
    const Vault vault(QByteArray(32, '\x11'));
    const Vault other(QByteArray(32, '\x22'));
    index->configure(storeDir.path(), &vault);
    refreshAndWait({meaningItem(QStringLiteral("sealed words"))});
    const QByteArray sealed = readAll(file());
    ASSERT_TRUE(sealed.startsWith("LKV1"));
    // Sealing wraps the whole plain file, header included: 12 + 1560 = 1572 bytes plus the vault's
    // fixed overhead.
    EXPECT_EQ(sealed.size(), 12 + 1560 + Vault::overhead);

    auto same = makeIndex();
    same->configure(storeDir.path(), &vault);
    EXPECT_EQ(same->entryCount(), 1);

    // Without a vault a sealed file is left alone, and saving cannot replace it.
    auto plain = makeIndex();
    plain->configure(storeDir.path(), nullptr);
    EXPECT_EQ(plain->entryCount(), 0);
    // The entry is still indexed in memory; only the save is held back, which the unchanged bytes
    // below show.
    plain->refresh({meaningItem(QStringLiteral("plain"))});
    ASSERT_TRUE(test::waitUntil([&] { return !plain->isWorking(); }, 20000));
    EXPECT_EQ(readAll(file()), sealed);

    // A vault that cannot open it moves it aside.
    auto wrong = makeIndex();
    // This case has to come last, because it moves the file away that the cases above read.
    wrong->configure(storeDir.path(), &other);
    EXPECT_EQ(wrong->entryCount(), 0);
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(readAll(file() + QStringLiteral(".unreadable")), sealed);
}

// Writes an index file with chosen cosines instead of running the model. The given entry lies on
// axis 0, so its score against each added entry is just the cosine passed to add.
class SimilarTest : public MeaningIndexTest {
protected:
    ClipItem given = meaningItem(QStringLiteral("given"));
    QList<ClipItem> among;
    QList<QByteArray> records;

    // The hash is taken from the same text as the entry, so the index treats the made-up vector as
    // current.
    void add(const QString& text, float cosine, int axis)
    {
        ClipItem c = meaningItem(text);
        among << c;
        records << record(c.id, MeaningIndex::hash(text), tilted(cosine, axis));
    }
    // Call it once, after all records are added: it appends the given entry's own record, writes
    // the file and has the index read it. Records added later would not reach the index.
    void load()
    {
        records << record(given.id, MeaningIndex::hash(given.text.toString()), tilted(1, 0));
        writeFile(storeDir, QStringLiteral("search-index.bin"), indexFile(records));
        index->configure(storeDir.path(), nullptr);
    }
};

TEST_F(SimilarTest, RelativeCutAndFloor)
{
    add(QStringLiteral("p62"), 0.62f, 1);
    add(QStringLiteral("p90"), 0.9f, 2);
    add(QStringLiteral("p24"), 0.24f, 3);
    add(QStringLiteral("p65"), 0.65f, 4);
    // The picture would score highest at 0.99, and the given entry is in the list too, with 1.
    // Neither may appear in the result or set the cut: 0.7 × 0.99 = 0.693 or 0.7 × 1 = 0.7 would
    // both drop p65.
    ClipItem picture = pictureItem(std::nullopt, QStringList{"p"});
    among << picture << given;
    records << record(picture.id, MeaningIndex::hash(*MeaningIndex::indexText(picture)), tilted(0.99f, 5));
    load();
    located.reset(); // the given entry has a current vector: no model needed
    // The best score is 0.9, so the cut lies at 0.7 × 0.9 = 0.63: 0.65 stays and 0.62 goes. p24 is
    // below the floor of 0.25 as well as the cut.
    const QList<ClipItem> out = index->similar(given, among, 12, 0.25f, 0.7f);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].text, QStringLiteral("p90"));
    EXPECT_EQ(out[1].text, QStringLiteral("p65"));
    EXPECT_EQ(index->similar(given, among, 1, 0.25f, 0.7f).size(), 1);

    // Without a current vector and without a model: nothing.
    ClipItem edited = given;
    // The copy keeps the identifier but its text no longer matches the stored hash, so it would
    // need a new vector.
    edited.text = QStringLiteral("given, edited");
    EXPECT_TRUE(index->similar(edited, among, 12, 0.25f, 0.7f).isEmpty());
    // The only text entry of the history has nothing similar.
    EXPECT_TRUE(index->similar(given, {given}, 12, 0.25f, 0.7f).isEmpty());
}

TEST_F(SimilarTest, EntryWithoutVectorIsEmbedded)
{
    add(QStringLiteral("cat"), 0.5f, 1);
    load();
    ClipItem secret = meaningItem(QStringLiteral("some secret text"));
    secret.setSensitiveReason(QStringLiteral("Password"));
    // The model embeds the secret's own text; the stored vectors here are synthetic, so only the
    // path is checked: a model is loaded and nothing breaks.
    index->similar(secret, among, 12, -1.0f, 0.0f);
    // No refresh has run in this test, so the model can only have been opened by similar itself. A
    // secret is never stored in the index, yet it can be embedded when asked about directly.
    EXPECT_TRUE(index->heldModel() != nullptr);
}

// ---- hybrid ranking ----

class HybridTest : public ::testing::Test {
protected:
    // combine is handed a finished query vector, so these tests fill in just the vectors and need
    // no model file.
    MeaningSnapshot snapshot;
    std::vector<float> query = tilted(1, 0);

    // Stores the vector under the hash of the present text. Changing the text of the returned
    // entry afterwards makes its vector stale.
    ClipItem withVector(const QString& text, float cosine, int axis)
    {
        ClipItem c = meaningItem(text);
        snapshot.vectors.set(c.id, MeaningIndex::hash(text), tilted(cosine, axis));
        return c;
    }
    static QStringList texts(const QList<ClipItem>& items)
    {
        QStringList out;
        for (const ClipItem& c : items)
            out << c.text;
        return out;
    }
};

TEST_F(HybridTest, MixesWordAndMeaningScores)
{
    // Word scores count relative to the best hit, here 4.0 / 4.0 = 1. Without a current vector an
    // entry gets 0.5 × that, so this one scores 0.5 and leads m45 at 0.45. With a vector, the
    // score is the cosine plus 0.1 × the word score.
    ClipItem wordOnly = meaningItem(QStringLiteral("word only")); // best word hit, no vector
    ClipItem meaning45 = withVector(QStringLiteral("m45"), 0.45f, 1);
    ClipItem both = withVector(QStringLiteral("both"), 0.2f, 2); // 0.2 + 0.1 × 1
    ClipItem exact30 = withVector(QStringLiteral("m30"), 0.3f, 3);
    // The next float below 0.3 is the largest value that misses the floor. With no word hit to
    // bring it in, the entry is dropped, while exactly 0.3 stays.
    ClipItem below30 = withVector(QStringLiteral("m29"), std::nextafter(0.3f, 0.0f), 4);
    ClipItem stale = withVector(QStringLiteral("stale"), 0.9f, 5);
    // The vector would have scored 0.9 and led the list. Once stale it is ignored, and as there is
    // no word hit either, the entry disappears.
    stale.text = QStringLiteral("stale, edited"); // vector no longer current
    QList<ClipItem> items = {below30, exact30, both, meaning45, wordOnly, stale};
    QList<Retriever::Hit> hits = {{wordOnly, 4.0}, {both, 4.0}};
    const QStringList out = texts(HybridSearch::combine(hits, query, snapshot, items, 10, false));
    EXPECT_EQ(out, (QStringList{"word only", "m45", "m30", "both"}));
    // both scores 0.3 (0.2 + 0.1) and m30 scores 0.3: equal scores keep the order of items
    EXPECT_EQ(texts(HybridSearch::combine(hits, query, snapshot, items, 2, false)), (QStringList{"word only", "m45"}));
    EXPECT_TRUE(HybridSearch::combine(hits, query, snapshot, items, 0, false).isEmpty());
    EXPECT_TRUE(HybridSearch::combine(hits, query, snapshot, {}, 5, false).isEmpty());
}

TEST_F(HybridTest, SecretsFilesAndPictures)
{
    ClipItem secret = withVector(QStringLiteral("secret"), 0.9f, 1);
    secret.setSensitiveReason(QStringLiteral("Password"));
    ClipItem files = withVector(QStringLiteral("files"), 0.9f, 2);
    files.setFileURLs(QStringList{"/tmp/x"});
    ClipItem picture = pictureItem(std::nullopt, QStringList{"dog"});
    snapshot.vectors.set(picture.id, MeaningIndex::hash(QStringLiteral("Picture of dog")), tilted(0.8f, 3));
    ClipItem nanVector = meaningItem(QStringLiteral("nan"));
    std::vector<float> bad = tilted(0.5f, 4);
    // A NaN in the first value makes the whole score NaN, since the query lies on that axis. Such
    // an entry must stay out of the results, not land at some random place in the order.
    bad[0] = std::nanf("");
    snapshot.vectors.set(nanVector.id, MeaningIndex::hash(nanVector.text.toString()), bad);
    const QList<ClipItem> items = {secret, files, picture, nanVector};
    const QList<Retriever::Hit> hits = {{secret, 2.0}, {files, 1.0}};
    // Word hits do not bring secrets or file entries back in: both are hits here and still
    // missing. The last argument decides about pictures alone; set to true it adds the picture and
    // nothing else.
    EXPECT_TRUE(HybridSearch::combine(hits, query, snapshot, items, 10, false).isEmpty());
    EXPECT_EQ(texts(HybridSearch::combine(hits, query, snapshot, items, 10, true)), QStringList{"Picture"});
}

TEST_F(HybridTest, EqualScoresLimitsAndEntriesGoneFromTheHistory)
{
    // Five entries with the same vector (equal scores) between a better and a worse one; one more
    // vector whose entry is no longer in the history.
    QList<ClipItem> items;
    items << withVector(QStringLiteral("worse"), 0.5f, 1);
    for (int i = 0; i < 5; ++i)
        items << withVector(QStringLiteral("tie%1").arg(i), 0.7f, 2);
    items << withVector(QStringLiteral("best"), 0.9f, 3);
    const ClipItem gone = withVector(QStringLiteral("gone"), 1.0f, 0);
    const QStringList all{"best", "tie0", "tie1", "tie2", "tie3", "tie4", "worse"};
    // Limits of 2 and 4 cut through the five ties, where the entries earliest in the history must
    // win; 7 is the exact number of entries, and 8 and 100 go past it.
    for (const qsizetype limit : {1, 2, 4, 6, 7, 8, 100}) {
        const QStringList out = texts(HybridSearch::combine({}, query, snapshot, items, limit, false));
        EXPECT_EQ(out, all.mid(0, limit)) << "limit " << limit;
    }
    // The same entries in another history order: the ties follow it.
    QList<ClipItem> reversed(items.rbegin(), items.rend());
    EXPECT_EQ(texts(HybridSearch::combine({}, query, snapshot, reversed, 4, false)),
              (QStringList{"best", "tie4", "tie3", "tie2"}));
    // A word hit whose meaning score is below the floor still has it added to the word score:
    // 0.45 + 0.1 × 1 places it before "worse" (0.5), where the word score alone (0.5 × 1) would
    // tie with it and follow it.
    const ClipItem low = withVector(QStringLiteral("low"), 0.45f, 4);
    items << low;
    // The entry that is gone is also the best word hit, with the same 9.0 as "low", so the
    // relative word score of "low" is 1. It must not reach the result, neither through its hit nor
    // through its perfect cosine.
    const QList<Retriever::Hit> hits = {{gone, 9.0}, {low, 9.0}};
    const QStringList withWords = texts(HybridSearch::combine(hits, query, snapshot, items, 100, false));
    EXPECT_EQ(withWords, (all.mid(0, 6) + QStringList{"low", "worse"}));
}

TEST_F(MeaningIndexTest, RankWithAndWithoutSnapshot)
{
    index->configure(storeDir.path(), nullptr);
    ClipItem secret = meaningItem(QStringLiteral("invoice password"));
    secret.setSensitiveReason(QStringLiteral("Password"));
    const QList<ClipItem> items = {meaningItem(QStringLiteral("the invoice for march")),
                                   meaningItem(QStringLiteral("pizza dinner")), secret,
                                   meaningItem(QStringLiteral("invoice invoice reminder"))};
    refreshAndWait(items);
    const Retriever retriever;
    // Ranking the whole list with the retriever alone gives the reference for the search without a
    // snapshot.
    const QList<Retriever::Hit> hits = retriever.rank(QStringLiteral("invoice"), {}, items, items.size());
    const QList<ClipItem> wordsOnly =
        HybridSearch::rank(retriever, QStringLiteral("invoice"), {}, items, 2, std::nullopt, false);
    // Without a snapshot the result is the retriever's own order cut to the limit, so the first
    // identifiers must agree one by one.
    ASSERT_EQ(wordsOnly.size(), std::min<qsizetype>(2, hits.size()));
    for (qsizetype i = 0; i < wordsOnly.size(); ++i)
        EXPECT_EQ(wordsOnly[i].id, hits[i].item.id);
    const auto snap = index->snapshot();
    ASSERT_TRUE(snap);
    // The secret contains the searched word and pictures are admitted here, yet it must still be
    // missing from the mixed list.
    const QList<ClipItem> mixed = HybridSearch::rank(retriever, QStringLiteral("invoice"), {}, items, 10, snap, true);
    EXPECT_GE(mixed.size(), 2);
    for (const ClipItem& c : mixed)
        EXPECT_NE(c.id, secret.id);
}

// ---- the packed vector store ----

TEST(MeaningVectorsTest, EveryKernelScoresWithinRoundingOfTheExactProduct)
{
    // Counts around the kernels' groups of rows, with values of mixed sign and size.
    constexpr qsizetype kMaxRows = 13;
    const qsizetype dims = MeaningVectors::kDimensions;
    std::vector<float> query(static_cast<size_t>(dims)), rows(static_cast<size_t>(kMaxRows * dims));
    // Every seventh value is 64 times as large as the others and the signs vary, so the terms
    // partly cancel and differences in the order of adding show up as rounding.
    for (qsizetype k = 0; k < dims; ++k)
        query[size_t(k)] = std::sin(float(k) * 0.37f) * (k % 7 == 0 ? 8.0f : 0.125f);
    for (qsizetype k = 0; k < kMaxRows * dims; ++k)
        rows[size_t(k)] = std::cos(float(k) * 0.11f) * float(1 + k % 5);
    const std::vector<MeaningVectors::Kernel> kernels = MeaningVectors::availableKernels();
    ASSERT_EQ(kernels.front(), MeaningVectors::Kernel::Portable);
    std::vector<float> firstVector(static_cast<size_t>(kMaxRows)); // what the first vector kernel gives
    // All 13 rows are scored in one call as the reference for the bit-for-bit comparison below.
    // With the portable kernel alone there is nothing to compare.
    if (kernels.size() > 1)
        MeaningVectors::scoreRows(kernels[1], query.data(), rows.data(), kMaxRows, firstVector.data());
    for (const MeaningVectors::Kernel kernel : kernels) {
        for (qsizetype count = 1; count <= kMaxRows; ++count) {
            // Filled with NaN so that a row the kernel fails to write cannot pass, as no
            // comparison with NaN holds.
            std::vector<float> out(size_t(count), std::nanf(""));
            MeaningVectors::scoreRows(kernel, query.data(), rows.data(), count, out.data());
            for (qsizetype r = 0; r < count; ++r) {
                // The error allowed grows with the sum of the absolute terms, not with the result:
                // when large terms cancel, the result can be near zero while the rounding errors
                // are not.
                double exact = 0, magnitude = 0;
                for (qsizetype k = 0; k < dims; ++k) {
                    const double term = double(query[size_t(k)]) * rows[size_t(r * dims + k)];
                    exact += term;
                    magnitude += std::abs(term);
                }
                // Each of the 24 steps of a running sum rounds once or twice, then the fold four times.
                EXPECT_NEAR(out[size_t(r)], exact, magnitude * 60 * std::numeric_limits<float>::epsilon())
                    << "kernel " << int(kernel) << ", " << count << " rows, row " << r;
            }
            if (kernel == MeaningVectors::Kernel::Portable)
                continue;
            // The vector kernels agree bit for bit, whether a row is scored alone or in a group.
            for (qsizetype r = 0; r < count; ++r)
                EXPECT_EQ(out[size_t(r)], firstVector[size_t(r)]) << "kernel " << int(kernel) << ", row " << r;
        }
    }
    // dot() is the kernel in use.
    std::vector<float> inUse(1);
    // The list of kernels ends with the one dot() uses. The sixth row is scored alone, as dot()
    // does it, and must give the identical float.
    MeaningVectors::scoreRows(kernels.back(), query.data(), rows.data() + 5 * dims, 1, inUse.data());
    EXPECT_EQ(MeaningVectors::dot(query.data(), rows.data() + 5 * dims), inUse[0]);
}

TEST(MeaningVectorsTest, RowsScoringAtLeastAFloorAcrossBlocks)
{
    // Rows of more than one block, every seventh at exactly the floor, one NaN; the rest below.
    const qsizetype count = MeaningVectors::kBlockRows + 300;
    MeaningVectors vectors;
    std::vector<qsizetype> expected;
    for (qsizetype i = 0; i < count; ++i) {
        // The query lies on axis 0, so the score is just the first value, and 0.5 and 0.25 are
        // exact as floats; "at least 0.5" can therefore be tested with equality. The second axis
        // stays between 1 and 300, inside the 384 values.
        std::vector<float> v = tilted(i % 7 == 0 ? 0.5f : 0.25f, 1 + int(i % 300));
        // The NaN goes into the second block. This test comes before the one for every seventh
        // row, so the NaN row is never expected even where its number divides by 7.
        if (i == MeaningVectors::kBlockRows + 1)
            v[3] = std::nanf("");
        else if (i % 7 == 0)
            expected.push_back(i);
        vectors.set(QUuid::createUuid(), quint64(i), v);
    }
    const std::vector<float> query = tilted(1, 0);
    // The callback reports how many rows are scored so far. The number must rise with each call
    // and end at the full count, even if the last block is not full.
    qsizetype lastSeen = 0;
    const std::vector<MeaningVectors::ScoredRow> rows =
        vectors.rowsScoringAtLeast(query.data(), 0.5f, [&](qsizetype scored) {
            EXPECT_GT(scored, lastSeen);
            lastSeen = scored;
        });
    EXPECT_EQ(lastSeen, count);
    std::vector<qsizetype> got;
    for (const MeaningVectors::ScoredRow& r : rows) {
        got.push_back(r.row);
        EXPECT_EQ(r.score, 0.5f) << r.row;
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(vectors.rowsScoringAtLeast(query.data(), 0.51f).empty());
    // A NaN fails every comparison, so even a floor below all the scores does not let that row in.
    EXPECT_EQ(qsizetype(vectors.rowsScoringAtLeast(query.data(), -1.0f).size()), count - 1); // all but the NaN
}

TEST(MeaningVectorsTest, RowsStayPackedAndInStepWithIdsThroughChangesAndCopies)
{
    // More than a block, so rows move between blocks when entries go.
    const qsizetype count = MeaningVectors::kBlockRows + 5;
    std::vector<QUuid> ids;
    std::map<QUuid, std::vector<float>> expected;
    MeaningVectors vectors;
    // Gives whole numbers from −5 to 5 plus the shift, all exact as floats, so the stored rows can
    // be compared with equality.
    auto valuesFor = [](qsizetype i, float shift) {
        std::vector<float> v(static_cast<size_t>(MeaningVectors::kDimensions));
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = float((qsizetype(k) * 7 + i) % 11) - 5.0f + shift;
        return v;
    };
    for (qsizetype i = 0; i < count; ++i) {
        ids.push_back(QUuid::createUuid());
        expected[ids.back()] = valuesFor(i, 0);
        vectors.set(ids.back(), quint64(i), expected[ids.back()]);
    }
    // Changes to the original from here on must not show in this copy; a search can still be using
    // a snapshot while the index goes on changing.
    const MeaningVectors before = vectors; // a snapshot's copy
    const std::map<QUuid, std::vector<float>> expectedBefore = expected;

    // Replace one, remove the first, one in the middle and the last; a short vector is padded.
    expected[ids[3]] = valuesFor(3, 0.5f);
    vectors.set(ids[3], 333, expected[ids[3]]);
    // Taking out the first, a middle and the last row covers the places where closing the gap
    // differs. Removing the first one again must return false and change nothing.
    for (const QUuid& gone : {ids[0], ids[size_t(count / 2)], ids.back()}) {
        EXPECT_TRUE(vectors.remove(gone));
        expected.erase(gone);
    }
    EXPECT_FALSE(vectors.remove(ids[0]));
    const QUuid shortOne = QUuid::createUuid();
    vectors.set(shortOne, 9, {1.0f, 2.0f});
    expected[shortOne] = std::vector<float>(size_t(MeaningVectors::kDimensions), 0.0f);
    expected[shortOne][0] = 1.0f;
    expected[shortOne][1] = 2.0f;
    // Starting from kBlockRows + 5 rows, three removed, one added and these two removed leave
    // kBlockRows + 1, so the store still reaches into a second block.
    EXPECT_EQ(vectors.removeIf([&](const QUuid& id) { return id == ids[7] || id == ids[8]; }), 2);
    expected.erase(ids[7]);
    expected.erase(ids[8]);

    // Goes by identifier and assumes no row order, since a removal may put other entries into the
    // freed rows. It checks that identifier, row and values still belong together and that scoring
    // all rows gives the same floats as dot() on each.
    auto check = [](const MeaningVectors& v, const std::map<QUuid, std::vector<float>>& want, const char* what) {
        ASSERT_EQ(v.size(), qsizetype(want.size())) << what;
        std::vector<float> query(static_cast<size_t>(MeaningVectors::kDimensions));
        for (size_t k = 0; k < query.size(); ++k)
            query[k] = float(k % 5) * 0.25f;
        const std::vector<float> scores = v.scores(query.data());
        ASSERT_EQ(scores.size(), want.size()) << what;
        for (qsizetype row = 0; row < v.size(); ++row) {
            const QUuid& id = v.id(row);
            ASSERT_EQ(v.rowOf(id), row) << what;
            const auto it = want.find(id);
            ASSERT_NE(it, want.end()) << what;
            EXPECT_TRUE(std::equal(it->second.begin(), it->second.end(), v.vector(row))) << what << " row " << row;
            EXPECT_EQ(scores[size_t(row)], MeaningVectors::dot(query.data(), v.vector(row))) << what;
        }
    };
    check(vectors, expected, "after changes");
    check(before, expectedBefore, "the copy taken before them");
    // Replacing a vector replaces its text hash too: 333 instead of the 3 it was first stored
    // with.
    EXPECT_EQ(vectors.textHash(vectors.rowOf(ids[3])), 333u);
    EXPECT_EQ(vectors.rowOf(ids[0]), -1);

    // Removing row 0 until nothing is left makes the first row the gap each time, down to the last
    // entry. The earlier copy must come through this whole as well.
    while (!vectors.isEmpty())
        vectors.remove(vectors.id(0));
    EXPECT_TRUE(vectors.scores(std::vector<float>(384).data()).empty());
    check(before, expectedBefore, "the copy after the original emptied");
}
