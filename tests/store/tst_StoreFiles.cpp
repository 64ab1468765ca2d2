#include "StoreFixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace larkspan;
using namespace larkspan::test;

using SavingTest = StoreTest;

namespace { } // namespace

TEST_F(SavingTest, RoundTripPlainAndSealed)
{
    for (bool sealed : {false, true}) {
        QFile::remove(historyPath());
        makeStore(sealed);
        insertText("first", 20);
        insertText("a/b \"quoted\" \u00e9\u4e2d", 10);
        ClipItem full = textEntry("files", clock.now());
        full.fileURLs = QStringList{"/x", "/y"};
        full.sourceApp = "Files";
        full.note = "n";
        full.expiresAt = clock.now().addSecs(99);
        store->insert(full);
        store->assign(store->items().last(), QStringLiteral("Kept"));
        const QList<ClipItem> before = store->items().toList();
        const QByteArray onDisk = readFile(historyPath());
        EXPECT_EQ(Vault::isSealed(onDisk), sealed);
        EXPECT_EQ(QFile::permissions(historyPath()) & 0x0077, 0);
        if (!sealed) {
            EXPECT_TRUE(onDisk.startsWith("[{\"id\":\""));
            EXPECT_TRUE(onDisk.contains("a\\/b"));
            EXPECT_TRUE(onDisk.contains("\u00e9\u4e2d")); // UTF-8, not escaped
        }
        makeStore(sealed);
        EXPECT_EQ(store->items().toList(), before);
        EXPECT_FALSE(store->loadProblem());
    }
}

TEST_F(SavingTest, EmptyHistoryIsTwoCharactersOr34Sealed)
{
    makeStore();
    store->clear();
    EXPECT_EQ(readFile(historyPath()), "[]");
    makeStore(true);
    store->clear();
    EXPECT_EQ(readFile(historyPath()).size(), 34);
}

TEST_F(SavingTest, PlainHistoryIsSealedOnLoadWhenAKeyExists)
{
    makeStore();
    insertText("hello");
    ASSERT_FALSE(Vault::isSealed(readFile(historyPath())));
    makeStore(true);
    EXPECT_EQ(texts(), QStringList{"hello"});
    EXPECT_TRUE(readFile(historyPath()).startsWith("LKV1"));
}

TEST_F(SavingTest, DamagedFilesAreSetAsideAndNothingIsLost)
{
    const QByteArray cases[] = {
        "{}",                                                                          // not an array
        "[{\"id\":\"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F\",\"text\":\"x\",\"date\":1", // truncated
        "[{\"text\":\"no id\",\"date\":1}]",                                           // an entry without id
        "\xff\xfe garbage",
    };
    int round = 0;
    for (const QByteArray& bytes : cases) {
        for (bool sealed : {false, true}) {
            clock.advanceSeconds(0.2); // several set-aside files may share one second
            const bool plainOnDisk = !(sealed && vault);
            writeFile(historyPath(), plainOnDisk ? bytes : *vault->seal(bytes));
            makeStore(sealed);
            ++round;
            EXPECT_TRUE(store->items().isEmpty());
            ASSERT_TRUE(store->loadProblem()) << round;
            const QRegularExpression name(
                QStringLiteral("history\\.json\\.damaged-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ(-\\d+)?"));
            const auto match = name.match(*store->loadProblem());
            ASSERT_TRUE(match.hasMatch()) << store->loadProblem()->toStdString();
            EXPECT_EQ(*store->loadProblem(), QStringLiteral("Your history file couldn't be read. It was kept as ")
                                                 + match.captured(0) + QStringLiteral(" in the Larkspan folder."));
            const QByteArray kept = readFile(folder + "/" + match.captured(0));
            EXPECT_EQ(plainOnDisk ? kept : *vault->open(kept), bytes);
            EXPECT_EQ(lastEvent(), "history file was unreadable and was set aside");
            // With a key, a plain damaged file is followed by an empty history written sealed at once.
            EXPECT_EQ(QFile::exists(historyPath()), sealed && plainOnDisk);
        }
    }
    // Every set-aside file is still there: none replaced another.
    EXPECT_EQ(folderEntries().filter("damaged").size(), round);
}

TEST_F(SavingTest, HistoryUnderAnotherKeyIsSetAsideWithoutReplacingEarlierOnes)
{
    const Vault other(QByteArray(32, 'o'));
    for (int i = 0; i < 2; ++i) {
        writeFile(historyPath(), *other.seal("[]"));
        makeStore(true);
        EXPECT_TRUE(store->items().isEmpty());
        ASSERT_TRUE(store->loadProblem());
        if (i == 0) {
            EXPECT_EQ(*store->loadProblem(),
                      "Your saved history couldn't be unlocked with this computer's key. It was kept as "
                      "history.json.unreadable in the Larkspan folder.");
        } else {
            EXPECT_TRUE(store->loadProblem()->contains("history.json.unreadable-"))
                << store->loadProblem()->toStdString();
        }
        EXPECT_EQ(lastEvent(), "history could not be unlocked with this computer's key and was set aside");
    }
    EXPECT_EQ(folderEntries().filter("unreadable").size(), 2);
    for (const QString& name : folderEntries().filter("unreadable"))
        EXPECT_EQ(other.open(readFile(folder + "/" + name)), QByteArray("[]"));
}

TEST_F(SavingTest, SealedHistoryWithoutKeyIsReportedAndNeverOverwritten)
{
    const Vault key(QByteArray(32, 'k'));
    const QByteArray sealed = *key.seal("[]");
    writeFile(historyPath(), sealed);
    makeStore(false);
    ASSERT_TRUE(store->loadProblem());
    EXPECT_TRUE(store->loadProblem()->contains("key that isn't available")) << store->loadProblem()->toStdString();
    insertText("new");
    EXPECT_TRUE(store->saveFailed());
    EXPECT_EQ(readFile(historyPath()), sealed);
}

TEST_F(SavingTest, UnreadableHistoryIsSetAside)
{
    // A history that cannot be read as a file (here a folder in its place).
    ASSERT_TRUE(QDir().mkpath(historyPath()));
    writeFile(historyPath() + "/inside", "kept");
    makeStore();
    ASSERT_TRUE(store->loadProblem());
    const QStringList aside = folderEntries();
    const QStringList dirs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter("unreadable");
    ASSERT_EQ(dirs.size(), 1);
    EXPECT_EQ(readFile(folder + "/" + dirs[0] + "/inside"), "kept");
    insertText("fresh start");
    EXPECT_FALSE(store->saveFailed());
}

TEST_F(SavingTest, FailedWriteIsRetriedByTheNextSaveAndTheFlush)
{
    makeStore();
    insertText("one");
    // Put a folder where the file goes: the atomic rename fails, the earlier file is gone aside.
    QFile::remove(historyPath());
    ASSERT_TRUE(QDir().mkpath(historyPath() + "/blocker"));
    insertText("two");
    EXPECT_TRUE(store->saveFailed());
    EXPECT_EQ(lastEvent(), "history could not be saved");
    ASSERT_TRUE(QDir(historyPath()).removeRecursively());
    store->flushSaves(); // owed from the failure, with no change since
    EXPECT_FALSE(store->saveFailed());
    EXPECT_EQ(lastEvent(), "history saving works again");
    makeStore();
    EXPECT_EQ(texts(), (QStringList{"two", "one"}));
}

TEST_F(SavingTest, InterruptedWriteLeavesThePreviousFile)
{
    makeStore();
    insertText("safe");
    const QByteArray before = readFile(historyPath());
    // What a write cut off between its temporary file and the rename leaves behind.
    writeFile(folder + "/.history.json.tmp-Ab12Cd", "[{\"id\":\"6F1C");
    makeStore();
    EXPECT_EQ(texts(), QStringList{"safe"});
    EXPECT_EQ(readFile(historyPath()), before);
    EXPECT_FALSE(store->loadProblem());
}

TEST_F(SavingTest, CoalescedBackgroundWrites)
{
    makeStore();
    store->saveDelay = 0.35;
    const qint64 start = store->writeCount();
    insertText("a");
    clock.advanceSeconds(0.1);
    insertText("b");
    clock.advanceSeconds(0.1);
    insertText("c");
    EXPECT_EQ(store->writeCount(), start);
    clock.advanceSeconds(0.15); // 0.35 s after the first change
    EXPECT_EQ(store->writeCount(), start + 1);
    store->flushSaves(); // nothing pending: waits for the queued write only
    EXPECT_EQ(store->writeCount(), start + 1);
    makeStore();
    EXPECT_EQ(texts(), (QStringList{"c", "b", "a"}));

    store->saveDelay = 0.35;
    insertText("d");
    clock.advanceSeconds(0.2);
    store->flushSaves(); // cancels the job and writes at once
    const qint64 afterFlush = store->writeCount();
    clock.advanceSeconds(1);
    EXPECT_EQ(store->writeCount(), afterFlush);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->saveFailed());
    makeStore();
    EXPECT_EQ(texts().first(), "d");
}

TEST_F(SavingTest, OutcomesOfBackgroundWritesArePublished)
{
    makeStore();
    store->saveDelay = 0.35;
    QFile::remove(historyPath());
    ASSERT_TRUE(QDir().mkpath(historyPath() + "/blocker"));
    insertText("x");
    clock.advanceSeconds(0.35);
    EXPECT_TRUE(waitUntil([&] { return store->saveFailed(); }));
    ASSERT_TRUE(QDir(historyPath()).removeRecursively());
    insertText("y");
    clock.advanceSeconds(0.35);
    EXPECT_TRUE(waitUntil([&] { return !store->saveFailed(); }));
}
