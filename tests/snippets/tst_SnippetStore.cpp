/*
 * Checks how the snippet list is loaded, changed and saved in snippets.json, each test in its own
 * temporary folder. Constructing a store already reads the file and may write it: a missing file
 * is seeded, a plain one is sealed if there is a vault, and a damaged one is moved aside. A file
 * that cannot be judged, because the key or the read permission is missing, must stay as it is.
 * Changes always reach the list in memory, and saveSucceeded() and saveProblem() tell whether they
 * reached the disk too.
 */
#include "snippets/SnippetStore.h"

#include "common/TestEnv.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace larkspan;
using namespace Qt::StringLiterals;

namespace {

// A file that is missing or cannot be opened reads as empty, so only a comparison with non-empty
// bytes proves that it is there.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves only this helper when it fails; the test calling it
// goes on. The bytes are flushed when the file object goes out of scope, before a store reads
// them.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList keywords(const SnippetStore& store)
{
    QStringList out;
    for (const Snippet& snippet : store.items())
        out << snippet.keyword;
    return out;
}

// Every call makes a new id, so upserting the result appends it and never replaces a snippet.
Snippet snippet(const char* keyword, const char* text = "text")
{
    return Snippet{QUuid::createUuid(), QString::fromUtf8(keyword), QString::fromUtf8(text), std::nullopt};
}

// GoogleTest builds this anew for each test. The key is the same throughout a test, so a second
// store can open what the first one sealed.
class SnippetStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Vault vault{QByteArray(Vault::keySize, 'k')};
    EventLog log{std::nullopt};
    QString file() const { return dir.path() + QStringLiteral("/snippets.json"); }
};

} // namespace

TEST_F(SnippetStoreTest, FirstStartSeedsTheTwoStarterSnippetsAndWritesThemSealed)
{
    SnippetStore store(dir.path(), &vault, &log);
    EXPECT_EQ(keywords(store), QStringList({u";date"_s, u";shrug"_s}));
    EXPECT_EQ(store.items()[0].text, u"{date}"_s);
    EXPECT_EQ(store.items()[1].text, QString::fromUtf16(u"\u00AF\\_(\u30C4)_/\u00AF"));
    // Nine UTF-16 units: the doubled backslash in the literal is a single character.
    EXPECT_EQ(store.items()[1].text.size(), 9);
    EXPECT_FALSE(store.items()[0].folder);
    EXPECT_TRUE(readAll(file()).startsWith("LKV1"));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
    // The mask drops the file type bits; only the owner may read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(store.saveSucceeded());

    SnippetStore again(dir.path(), &vault, &log);
    EXPECT_EQ(again.items(), store.items());
}

TEST_F(SnippetStoreTest, WithoutVaultTheFileIsPlainJson)
{
    SnippetStore store(dir.path(), nullptr, &log);
    EXPECT_EQ(readAll(file()), Snippet::encodeList(store.items()));
}

TEST_F(SnippetStoreTest, AnEmptyListStaysEmpty)
{
    // An empty list is a valid list and not a missing one, so no seeds are added.
    writeAll(file(), "[]");
    SnippetStore store(dir.path(), nullptr, &log);
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_EQ(readAll(file()), "[]");
}

TEST_F(SnippetStoreTest, APlainFileIsResealedWhenAVaultIsPresent)
{
    writeAll(file(), R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","keyword":";a","text":"A","folder":null}])");
    SnippetStore store(dir.path(), &vault, &log);
    ASSERT_EQ(keywords(store), QStringList({u";a"_s}));
    EXPECT_FALSE(store.items()[0].folder);
    // Nothing was changed after loading, so the sealing was done by the constructor itself.
    const QByteArray sealed = readAll(file());
    ASSERT_TRUE(sealed.startsWith("LKV1"));
    EXPECT_EQ(vault.open(sealed), Snippet::encodeList(store.items()));
}

TEST_F(SnippetStoreTest, UnusableFilesAreSetAsideAndReplacedBySeeds)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Vault other(QByteArray(Vault::keySize, 'x'));
    // Each case fails at a different step: parsing, a required member, and opening the seal. The
    // last differs from having no vault at all, where the file is left in place.
    const QList<Case> cases = {
        {"not JSON", "garbage"},
        {"object without id", R"([{"keyword":"k","text":"t"}])"},
        {"sealed with another key", other.seal("[]").value()},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/snippets.json");
        writeAll(path, c.bytes);
        SnippetStore store(folder.path(), &vault, &log);
        EXPECT_EQ(keywords(store), QStringList({u";date"_s, u";shrug"_s})) << c.name;
        // The damaged bytes are kept exactly, beside a new sealed file that holds the seeds.
        EXPECT_EQ(readAll(path + u".unreadable"_s), c.bytes) << c.name;
        EXPECT_TRUE(readAll(path).startsWith("LKV1")) << c.name;
        EXPECT_TRUE(store.saveSucceeded()) << c.name;
    }
}

TEST_F(SnippetStoreTest, AnEarlierSetAsideFileIsNeverOverwritten)
{
    writeAll(file() + u".unreadable"_s, "older");
    writeAll(file(), "newer damage");
    SnippetStore store(dir.path(), nullptr, &log);
    EXPECT_EQ(readAll(file() + u".unreadable"_s), "older");
    // With the plain name taken, the new file gets a suffix after a dash; the pattern needs that
    // dash and so does not match the older file.
    const QStringList aside = QDir(dir.path()).entryList({u"snippets.json.unreadable-*"_s}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.path() + u'/' + aside[0]), "newer damage");
    EXPECT_EQ(keywords(store).size(), 2);
}

TEST_F(SnippetStoreTest, ASealedFileWithoutKeyIsLeftAloneAndTheFailureIsVisible)
{
    // The sealed list is empty, so the two keywords found below can only be the seeds.
    const QByteArray sealed = vault.seal(R"([])").value();
    writeAll(file(), sealed);
    SnippetStore store(dir.path(), nullptr, &log);
    EXPECT_EQ(keywords(store).size(), 2); // the seeds, in memory
    EXPECT_FALSE(store.saveSucceeded());
    EXPECT_TRUE(store.saveProblem().contains(u"keyring"_s));
    QSignalSpy changed(&store, &SnippetStore::itemsChanged);
    store.upsert(snippet(";new"));
    // Listeners are told of the change although it could not be saved.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(readAll(file()), sealed);
    EXPECT_EQ(keywords(store).last(), u";new"_s);
    EXPECT_TRUE(log.recent(5).join(u'\n').contains(u"keyring"_s));
}

TEST_F(SnippetStoreTest, RunsWithoutTheKeyTouchNoFileAndTheKeyOpensItAgain)
{
    // This temporary store is gone by the end of the statement, so the file read next is what
    // upsert() itself wrote.
    SnippetStore(dir.path(), &vault, &log).upsert(snippet(";mine", "kept"));
    const QByteArray sealed = readAll(file());
    for (int run = 0; run < 2; ++run) {
        SnippetStore keyless(dir.path(), nullptr, &log);
        keyless.upsert(snippet(";other"));
        keyless.remove(keyless.items().first().id);
        // Neither adding nor removing may touch the sealed file, and the listing also rules out a
        // set-aside copy. Two runs show that the first leaves nothing behind that changes the
        // second.
        EXPECT_EQ(readAll(file()), sealed);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"snippets.json"_s});
    }
    SnippetStore back(dir.path(), &vault, &log);
    EXPECT_TRUE(keywords(back).contains(u";mine"_s));
}

TEST_F(SnippetStoreTest, AFileThatCannotBeReadIsNeverReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    writeAll(file(), "[]");
    // Root is not held back by permission bits, hence the skip above. They are cleared only while
    // the store is constructed, then restored so that the test can read the file.
    QFile::setPermissions(file(), QFileDevice::Permissions());
    SnippetStore store(dir.path(), nullptr, &log);
    QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readAll(file()), "[]");
    EXPECT_FALSE(store.saveSucceeded());
}

TEST_F(SnippetStoreTest, AFailedWriteIsReportedAndTheListKeepsTheChange)
{
    SnippetStore store(dir.path(), nullptr, &log);
    QSignalSpy problem(&store, &SnippetStore::saveProblemChanged);
    // A folder in place of the file makes the atomic rename fail.
    QFile::remove(file());
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"snippets.json"_s));
    QFile(file() + u"/keep"_s).open(QIODevice::WriteOnly);
    store.upsert(snippet(";x"));
    EXPECT_FALSE(store.saveSucceeded());
    // One signal for the problem appearing; the second, counted at the end, is for its going away.
    EXPECT_EQ(problem.count(), 1);
    EXPECT_TRUE(store.saveProblem().startsWith(u"Snippets couldn't be saved"_s));
    EXPECT_EQ(keywords(store).last(), u";x"_s);
    // Once writing works again the problem goes away.
    QDir(file()).removeRecursively();
    store.upsert(snippet(";y"));
    EXPECT_TRUE(store.saveSucceeded());
    EXPECT_EQ(problem.count(), 2);
}

TEST_F(SnippetStoreTest, UpsertReplacesInPlaceOrAppends)
{
    SnippetStore store(dir.path(), nullptr, &log);
    // The copy keeps its id, and the id decides: the entry is replaced at its old position even
    // though its keyword is new.
    Snippet changed = store.items()[0];
    changed.keyword = u";today"_s;
    changed.folder = u"Work"_s;
    store.upsert(changed);
    EXPECT_EQ(store.items()[0], changed);
    EXPECT_EQ(keywords(store), QStringList({u";today"_s, u";shrug"_s}));
    const Snippet added = snippet(";sig");
    store.upsert(added);
    EXPECT_EQ(store.items().last(), added);
    // A fresh store reads the file back, so this compares what was saved with what is in memory.
    EXPECT_EQ(SnippetStore(dir.path(), nullptr).items(), store.items());
}

TEST_F(SnippetStoreTest, DeleteRemovesByIdAndAlwaysSaves)
{
    SnippetStore store(dir.path(), nullptr, &log);
    const QList<Snippet> before = store.items();
    // With the file deleted first, its return proves a save, even though the unknown id below
    // removes nothing.
    QFile::remove(file());
    store.remove(QUuid::createUuid());
    EXPECT_EQ(store.items(), before);
    EXPECT_TRUE(QFile::exists(file()));
    store.remove(before[0].id);
    EXPECT_EQ(keywords(store), QStringList({u";shrug"_s}));
    EXPECT_EQ(SnippetStore(dir.path(), nullptr).items(), store.items());
}

TEST_F(SnippetStoreTest, KeywordCheckIsExactAndExcludesOneSnippet)
{
    SnippetStore store(dir.path(), nullptr, &log);
    const QUuid owner = store.items()[0].id;
    // A snippet does not clash with its own keyword, so it can be edited without renaming it.
    EXPECT_FALSE(store.isKeywordTaken(u";date"_s, owner));
    EXPECT_TRUE(store.isKeywordTaken(u";date"_s, QUuid::createUuid()));
    EXPECT_TRUE(store.isKeywordTaken(u";date"_s));
    EXPECT_FALSE(store.isKeywordTaken(u";Date"_s));
    EXPECT_FALSE(store.isKeywordTaken(u";date "_s));
}

TEST_F(SnippetStoreTest, ImportSkipsEmptyAndTakenKeywordsAndGivesNewIds)
{
    writeAll(file(), "[]");
    SnippetStore store(dir.path(), nullptr, &log);
    // The second ";a" clashes with the first one from the same batch, so keywords are checked
    // against those just added as well; "one" stays.
    const QList<Snippet> incoming = {snippet(";a", "one"), snippet(";a", "two"), snippet("", "three")};
    QFile::remove(file());
    EXPECT_EQ(store.importSnippets(incoming), 1);
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items()[0].text, u"one"_s);
    EXPECT_NE(store.items()[0].id, incoming[0].id);
    EXPECT_TRUE(QFile::exists(file()));

    QFile::remove(file());
    // Unlike remove(), an import that adds nothing does not save, so the deleted file stays away.
    EXPECT_EQ(store.importSnippets({snippet(";a"), snippet("")}), 0);
    EXPECT_FALSE(QFile::exists(file())); // nothing written
    // The same snippets again (a backup restored twice) add nothing.
    EXPECT_EQ(store.importSnippets(store.items()), 0);
}
