#include "StoreFixture.h"

#include "base/TextUnits.h"
#include "store/HistoryFile.h"
#include "support/SecureFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sys/inotify.h>
#include <unistd.h>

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
        full.setFileURLs(QStringList{"/x", "/y"});
        full.setSourceApp("Files");
        full.setNote("n");
        full.setExpiresAt(clock.now().addSecs(99));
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
    store->setSaveDelay(0.35);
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

    store->setSaveDelay(0.35);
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
    store->setSaveDelay(0.35);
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

TEST_F(SavingTest, TemporariesOfInterruptedWritesAreRemovedAtStart)
{
    makeStore();
    insertText("kept");
    store.reset();
    // What writes killed between creating and renaming their temporary files leave behind.
    const QStringList stale{folder + "/.history.json.tmp-Ab12Cd",
                            imagePath(".0123456789abcdef0123456789abcdef.png.tmp-QwErTy")};
    for (const QString& path : stale)
        writeFile(path, "[{\"id\":\"6F1C");
    // Names that only look alike are not ours, and other files' temporaries are left to their
    // writers (the program removes them before any writer starts).
    const QStringList others{folder + "/notes.tmp-Ab12Cd", folder + "/.history.json.tmp-Ab12", folder + "/.tmp-Ab12Cd",
                             folder + "/.snippets.json.tmp-x9Y8z7"};
    for (const QString& path : others)
        writeFile(path, "mine");
    ASSERT_TRUE(QDir().mkpath(folder + "/.cache.tmp-Zz99Zz"));

    makeStore();
    for (const QString& path : stale)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : others)
        EXPECT_EQ(readFile(path), "mine") << path.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/.cache.tmp-Zz99Zz").isDir());
    EXPECT_EQ(texts(), QStringList{"kept"});

    // The whole folder, as the program does at start.
    EXPECT_EQ(SecureFile::removeStaleTemporaries(folder), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + "/.snippets.json.tmp-x9Y8z7"));
    EXPECT_EQ(readFile(folder + "/notes.tmp-Ab12Cd"), "mine");
}

TEST_F(SavingTest, AFailedWriteIsTriedAgainOnATimer)
{
    makeStore();
    store->setSaveDelay(0.35);
    QFile::remove(historyPath());
    ASSERT_TRUE(QDir().mkpath(historyPath() + "/blocker"));
    insertText("waits for the disk");
    clock.advanceSeconds(0.35);
    ASSERT_TRUE(waitUntil([&] { return store->saveFailed(); }));
    EXPECT_EQ(lastEvent(), "history could not be saved");

    // Still failing: tried again later and later, with one log line for the whole run.
    const qint64 before = store->writeCount();
    const auto retryPending = [&] { return waitUntil([&] { return clock.pendingTimers() == 1; }); };
    ASSERT_TRUE(retryPending());
    clock.advanceSeconds(2);
    EXPECT_EQ(store->writeCount(), before + 1);
    ASSERT_TRUE(retryPending()); // once the outcome of that write is in
    clock.advanceSeconds(2);
    EXPECT_EQ(store->writeCount(), before + 1);
    clock.advanceSeconds(2);
    EXPECT_EQ(store->writeCount(), before + 2);
    ASSERT_TRUE(retryPending());
    EXPECT_TRUE(store->saveFailed());

    // The disk is back: the next try writes without any new change.
    ASSERT_TRUE(QDir(historyPath()).removeRecursively());
    clock.advanceSeconds(8);
    ASSERT_TRUE(waitUntil([&] { return !store->saveFailed(); }));
    EXPECT_EQ(lastEvent(), "history saving works again");
    makeStore();
    EXPECT_EQ(texts(), QStringList{"waits for the disk"});
}

TEST_F(SavingTest, WritesThatCannotSucceedInThisRunAreNotRepeated)
{
    const Vault key(QByteArray(32, 'k'));
    const QByteArray sealed = *key.seal("[]");
    writeFile(historyPath(), sealed);
    makeStore(false);
    store->setSaveDelay(0.35);
    insertText("new");
    clock.advanceSeconds(0.35);
    ASSERT_TRUE(waitUntil([&] { return store->saveFailed(); }));
    const qint64 writes = store->writeCount();
    clock.advanceSeconds(600);
    QCoreApplication::processEvents();
    EXPECT_EQ(store->writeCount(), writes);
    EXPECT_EQ(readFile(historyPath()), sealed);
}

TEST_F(SavingTest, APlainHistoryIsSealedBeforeThePlainPictures)
{
    // A plain history from a run without a key, naming a plain picture.
    const QString hash = "0123456789abcdef0123456789abcdef";
    writeFile(imagePath(hash + ".png"), "picture bytes");
    makeStore();
    ClipItem picture = textEntry("Image 1\u00d71", clock.now());
    picture.setImageHash(hash);
    store->insert(picture);
    store.reset();
    ASSERT_FALSE(Vault::isSealed(readFile(historyPath())));

    // The order in which the files are replaced, as the folders see it.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    const int top = inotify_add_watch(watcher, QFile::encodeName(folder).constData(), IN_MOVED_TO);
    const int images = inotify_add_watch(watcher, QFile::encodeName(folder + "/images").constData(), IN_MOVED_TO);
    ASSERT_GE(top, 0);
    ASSERT_GE(images, 0);
    makeStore(true);
    QStringList replaced;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            replaced << QString::fromLocal8Bit(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watcher);
    EXPECT_EQ(replaced, (QStringList{"history.json", hash + ".png"}));
    EXPECT_TRUE(Vault::isSealed(readFile(historyPath())));
    EXPECT_TRUE(Vault::isSealed(readFile(imagePath(hash + ".png"))));
}

// The text budget's running total after a load is the UTF-8 size of the loaded texts, whether the
// direct reader counted it while decoding or the general reader's entries were counted after.
TEST_F(SavingTest, LoadedTextSizeMatchesTheTexts)
{
    const QByteArray id1 = "\"id\":\"6F1C3D0A-1111-4A4A-8B8B-000000000001\"";
    const QByteArray id2 = "\"id\":\"6F1C3D0A-1111-4A4A-8B8B-000000000002\"";
    auto entry = [](const QByteArray& id, const QByteArray& text, const QByteArray& extra = {}) {
        return "{" + id + ",\"text\":\"" + text + "\",\"date\":800000000" + extra + "}";
    };
    const QList<ClipItem> written{textEntry("plain ascii", clock.now()),
                                  textEntry(QString::fromUtf8("é 漢字 😀 line\nbreak \"q\" \\"), clock.now()),
                                  textEntry(QString(QChar(0xD83D)) + "cut" + QChar(0xDE00), clock.now())};
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"written by the store", HistoryFile::encode(written)},
        {"ascii and multi-byte",
         "[" + entry(id1, "plain") + "," + entry(id2, "\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80") + "]"},
        {"single-character escapes", "[" + entry(id1, "a\\nb\\tc\\\"d\\\\e\\/f\\b\\f\\r") + "]"},
        {"escaped units", "[" + entry(id1, "\\u00e9\\u0041\\u4e2d x\\u00E9") + "]"},
        {"escaped pair", "[" + entry(id1, "smile \\ud83d\\ude00!") + "," + entry(id2, "\\ud83d\\ude00") + "]"},
        {"lone and split halves", "[" + entry(id1, "\\ud83d x \\ude00 \\ude00\\ud83d \\ud83d\\ud83d\\ude00 \\ud83d")
                                      + "," + entry(id2, "\\ud83d\xF0\x9F\x98\x80\\ude00 \xC3\xA9\\ud83d") + "]"},
        {"escapes next to multi-byte runs", "[" + entry(id1, "\xC3\xA9\\n\xE6\xBC\xA2\\u00e9\xF0\x9F\x98\x80") + "]"},
        // An unknown key sends the file to the general reader.
        {"general reader", "[" + entry(id1, "\\u00e9 \\ud83d\\ude00 \xE6\xBC\xA2", ",\"later\":1") + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        QFile::remove(historyPath());
        writeFile(historyPath(), c.file);
        makeStore();
        ASSERT_FALSE(store->loadProblem().has_value());
        ASSERT_FALSE(store->items().isEmpty());
        qint64 expected = 0;
        for (const ClipItem& item : store->items())
            expected += item.text.utf8Size();
        EXPECT_EQ(store->textBytes(), expected);
        // And the same as the general reader's entries give.
        const std::optional<QList<ClipItem>> general = HistoryFile::decodeGeneral(c.file);
        ASSERT_TRUE(general.has_value());
        qint64 generalBytes = 0;
        for (const ClipItem& item : *general)
            generalBytes += item.text.utf8Size();
        EXPECT_EQ(store->textBytes(), generalBytes);
    }
    // The direct reader's own count, where it takes the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 counted = -1;
        if (const auto items = HistoryFile::decodeDirect(c.file, &counted)) {
            qint64 expected = 0;
            for (const ClipItem& item : *items)
                expected += item.text.utf8Size();
            EXPECT_EQ(counted, expected);
        }
    }
}
