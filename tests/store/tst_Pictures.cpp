// Picture entries: their files, thumbnails, background reads, sealing, and the search matches.
#include "StoreFixture.h"

#include <QBuffer>
#include <QImage>

using namespace larkspan;
using namespace larkspan::test;

namespace {

using Item = Pasteboard::Item;

// The encoding happens in memory and the tests keep the returned bytes, so the hash and the file
// contents they expect come from exactly what was put on the pasteboard.
QByteArray png(int width, int height, QColor colour = QColor(20, 120, 220))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes through the pointer into bytes, which therefore has to be declared first
    // and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format must be named, since a buffer has no file suffix from which Qt could work it out.
    image.save(&buffer, "PNG");
    return bytes;
}

// Adds copying a picture and looking at the images folder on disk. The folder is read directly,
// not through the store, so a test can tell what was really written from what the store says.
class PicturesTest : public StoreTest {
protected:
    // Needs makeStore() first, as it uses the monitor. It returns once the monitor has stopped
    // reading, so a test can look at the store straight away. A timeout marks the test failed but
    // lets it run on.
    void copyPicture(const QByteArray& bytes)
    {
        pasteboard.simulateCopy({Item{{PasteboardType::png, bytes}}});
        monitor->poll();
        // Read on a worker thread.
        EXPECT_TRUE(waitUntil([&] { return !monitor->isReadingPicture(); }));
    }
    // Decodes the thumbnail file as it lies on disk, so it suits plain files only. A file that is
    // missing or cannot be decoded gives a null image, whose size matches no expected one.
    QImage thumbFile(const QString& hash) const
    {
        QImage image;
        image.loadFromData(readFile(imagePath(hash + "-thumb.png")));
        return image;
    }
    // Lists plain files only, sorted by name. Folders that a test puts in a file's place are left
    // out, and a missing images folder gives an empty list.
    QStringList imageFiles() const
    {
        return QDir(folder + "/images").entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST_F(PicturesTest, APictureBecomesOneEntryWithItsFiles)
{
    makeStore();
    const QByteArray bytes = png(1000, 250);
    // The 4:1 shape makes the thumbnail easy to check: the longer side goes from 1000 to 96, so
    // 250 becomes 24.
    copyPicture(bytes);
    ASSERT_EQ(store->count(), 1);
    const ClipItem item = store->items()[0];
    const QString hash = ClipboardStore::pictureHash(bytes);
    EXPECT_EQ(hash.size(), 32);
    EXPECT_EQ(item.imageHash(), hash);
    EXPECT_EQ(item.text, QString::fromUtf8("Image 1000\u00d7250"));
    EXPECT_EQ(item.contentKey(), "i:" + hash);
    // The picture file holds the copied bytes unchanged, not a new encoding of the decoded image.
    EXPECT_EQ(readFile(imagePath(hash + ".png")), bytes);
    EXPECT_EQ(thumbFile(hash).size(), QSize(96, 24));
    // Qt reports the owner's rights a second time as those of the current user, so both pairs are
    // listed. The exact comparison also proves that group and others have no rights.
    EXPECT_EQ(QFileInfo(imagePath(hash + ".png")).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The same picture again: one entry, no new file written.
    const QDateTime written = QFileInfo(imagePath(hash + ".png")).lastModified();
    clock.advance(std::chrono::seconds(5));
    // With a text copied in between, the picture is no longer the newest entry, so the second copy
    // has to find it further down. The count of 2 is this text and the one picture.
    pasteboard.simulateCopyText("between");
    monitor->poll();
    copyPicture(bytes);
    EXPECT_EQ(store->count(), 2);
    // Two names contain the hash: the picture and its thumbnail.
    EXPECT_EQ(imageFiles().filter(hash).size(), 2);
    EXPECT_EQ(QFileInfo(imagePath(hash + ".png")).lastModified(), written);

    // Deleted: both files go; copied again: both come back.
    store->deleteItem(store->items()[0]);
    // A deleted entry can still be undone, so its files are expected to go only after the undo is
    // wiped too.
    store->wipeUndo();
    EXPECT_TRUE(imageFiles().filter(hash).isEmpty());
    copyPicture(bytes);
    EXPECT_EQ(imageFiles().filter(hash).size(), 2);
}

TEST_F(PicturesTest, APictureWhoseFilesCannotBeWrittenBecomesNoEntry)
{
    makeStore();
    // The thumbnail's place is taken (a folder): the picture file written first is removed again.
    const QByteArray first = png(40, 20);
    const QString hash = ClipboardStore::pictureHash(first);
    // A folder under the thumbnail's name makes the write to that path fail without touching
    // permissions.
    ASSERT_TRUE(QDir().mkpath(imagePath(hash + "-thumb.png")));
    copyPicture(first);
    EXPECT_EQ(store->count(), 0);
    // The blocking folder is not counted here, so an empty list means that the picture file is
    // gone again.
    EXPECT_TRUE(imageFiles().isEmpty());
    EXPECT_EQ(lastEvent(), QStringLiteral("a picture was not saved: its thumbnail could not be written"));

    // The picture file's place is taken.
    const QByteArray second = png(30, 30);
    const QString secondHash = ClipboardStore::pictureHash(second);
    // The inner folder keeps the blocking one from being empty, so a plain remove cannot clear it
    // out of the way.
    ASSERT_TRUE(QDir().mkpath(imagePath(secondHash + ".png/inside")));
    copyPicture(second);
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(lastEvent(), QStringLiteral("a picture was not saved: its file could not be written"));
    EXPECT_FALSE(QFileInfo::exists(imagePath(secondHash + "-thumb.png")));

    // With its places free the same picture is saved.
    QDir(imagePath(hash + "-thumb.png")).removeRecursively();
    // These are the same bytes and the same hash as in the failed attempt, which shows that a
    // failure does not bar a picture from being saved later.
    copyPicture(first);
    EXPECT_EQ(store->count(), 1);
}

// The longer side is brought down to 96 and the other follows: 400 by 200 is scaled by 0.24 to 96
// by 48, and 250 by 1000 to 24 by 96. Pictures already within 96 keep their size, including the
// one exactly at the limit.
TEST_F(PicturesTest, ThumbnailsAreNeverEnlarged)
{
    struct Case {
        QSize image, thumb;
    } cases[] = {
        {{1, 1}, {1, 1}}, {{400, 200}, {96, 48}}, {{50, 30}, {50, 30}}, {{250, 1000}, {24, 96}}, {{96, 96}, {96, 96}}};
    for (const Case& c : cases) {
        QImage image(c.image, QImage::Format_RGB32);
        image.fill(Qt::red);
        const auto bytes = ClipboardStore::thumbnailPNG(image, 96);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(QImage::fromData(*bytes).size(), c.thumb);
    }
    // A null image has nothing to encode and gives no value, as opposed to empty bytes.
    EXPECT_EQ(ClipboardStore::thumbnailPNG(QImage(), 96), std::nullopt);
}

TEST_F(PicturesTest, SizeLimitsAndBytesThatAreNoPicture)
{
    makeStore();
    // If this marker is still the last event afterwards, the undecodable bytes were dropped
    // without a log entry.
    log.record("marker before the test");
    // The data begins with the PNG signature, so it is only decoding that can turn it down.
    copyPicture(QByteArrayLiteral("\x89PNG\r\n\x1a\n this is not a picture at all"));
    EXPECT_EQ(store->count(), 0);
    EXPECT_TRUE(imageFiles().isEmpty());
    EXPECT_EQ(lastEvent(), QStringLiteral("marker before the test"));

    // Bytes after the end of a PNG are kept: the limit counts the data as copied.
    QByteArray exact = png(8, 8);
    // Zero bytes pad the picture to exactly the limit, which is still accepted. The next picture
    // is padded to one byte more and is refused.
    exact.append(QByteArray(ClipboardStore::kLargestPicture - exact.size(), '\0'));
    copyPicture(exact);
    EXPECT_EQ(store->count(), 1);
    QByteArray over = png(9, 9);
    over.append(QByteArray(ClipboardStore::kLargestPicture + 1 - over.size(), '\0'));
    copyPicture(over);
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(lastEvent(), QStringLiteral("a very large image was not saved"));
}

TEST_F(PicturesTest, AHeaderDeclaringTooManyPixelsIsNotDecoded)
{
    makeStore();
    // A PNG whose header says 60000 x 60000 pixels; the file itself is tiny.
    QByteArray bytes = png(2, 2);
    // PNG stores numbers with the highest byte first: 0xEA60 is 60000.
    const uchar side[4] = {0x00, 0x00, 0xEA, 0x60};
    // The header chunk follows the 8-byte signature: length at 8, type at 12, width at 16 and
    // height at 20.
    memcpy(bytes.data() + 16, side, 4);
    memcpy(bytes.data() + 20, side, 4);
    // The header's checksum is mended so the reader trusts it.
    quint32 crc = 0xFFFFFFFFu;
    // The checksum covers the chunk's type and its 13 data bytes, offsets 12 to 28, but not the
    // length before them.
    for (int i = 12; i < 29; ++i) {
        crc ^= uchar(bytes[i]);
        // One bit per round: the subtraction gives a mask of all ones when the lowest bit is set
        // and zero otherwise, so the polynomial is applied only in the first case.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    // The checksum lies right after the data, at 29 to 32, highest byte first: the shifts are 24,
    // 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    copyPicture(bytes);
    EXPECT_EQ(store->count(), 0);
    EXPECT_TRUE(imageFiles().isEmpty());
    // This message differs from the one for too many bytes, so it shows that the pixel count was
    // the reason.
    EXPECT_EQ(lastEvent(), QStringLiteral("a picture with too many pixels was not saved"));
}

TEST_F(PicturesTest, SealedFilesDisplayAndReadBackInTheBackground)
{
    makeStore(/*sealed=*/true);
    const QByteArray bytes = png(120, 60);
    copyPicture(bytes);
    const ClipItem item = store->items()[0];
    const QString hash = *item.imageHash();
    EXPECT_TRUE(Vault::isSealed(readFile(imagePath(hash + ".png"))));
    EXPECT_TRUE(Vault::isSealed(readFile(imagePath(hash + "-thumb.png"))));

    const auto thumb = store->thumbnail(item);
    ASSERT_TRUE(thumb.has_value());
    // The sealed file is opened on the way: 120 by 60 scaled by 0.8 is 96 by 48.
    EXPECT_EQ(thumb->size(), QSize(96, 48));
    auto future = store->imageDataInBackground(item);
    future.waitForFinished();
    EXPECT_EQ(future.result(), bytes);

    // Served from memory once read, even when its file has gone.
    QFile::remove(imagePath(hash + "-thumb.png"));
    EXPECT_TRUE(store->thumbnail(item).has_value());

    ClipItem text = textEntry("no picture", clock.now());
    EXPECT_EQ(store->thumbnail(text), std::nullopt);
    auto none = store->imageDataInBackground(text);
    // result() blocks until the future has finished, so no separate wait is needed.
    EXPECT_EQ(none.result(), std::nullopt);
    ClipItem escaping = item;
    // The hash becomes part of a file name, and this one would lead out of the images folder. No
    // thumbnail is expected for it.
    escaping.setImageHash("../history");
    EXPECT_EQ(store->thumbnail(escaping), std::nullopt);
}

// The files are laid down before makeStore(), because sealing plain files is part of starting up.
// There is no history file, so the sweep for unused files leaves them alone.
TEST_F(PicturesTest, PlainFilesAreSealedAtStartAndSealedOnesStayUnreadableWithoutAVault)
{
    const QByteArray picture = png(10, 10);
    // Deliberately not the size a 10 by 10 picture would get. Reading 5 by 5 back later proves
    // that this very file was sealed and opened, not made anew.
    const QByteArray thumb = png(5, 5);
    const QString hash = ClipboardStore::pictureHash(picture);
    writeFile(imagePath(hash + ".png"), picture);
    writeFile(imagePath(hash + "-thumb.png"), thumb);
    writeFile(imagePath("rich-0123456789abcdef0123456789abcdef.html"), "<b>plain</b>");
    vault = std::make_unique<Vault>(QByteArray(32, 'k'));
    const QByteArray alreadySealed = *vault->seal(png(3, 3));
    writeFile(imagePath("ffffffffffffffffffffffffffffffff.png"), alreadySealed);

    makeStore(/*sealed=*/true);
    EXPECT_TRUE(Vault::isSealed(readFile(imagePath(hash + ".png"))));
    EXPECT_TRUE(Vault::isSealed(readFile(imagePath(hash + "-thumb.png"))));
    EXPECT_EQ(readFile(imagePath("rich-0123456789abcdef0123456789abcdef.html")), QByteArray("<b>plain</b>"));
    // Unchanged bytes mean that a sealed file is not sealed a second time.
    EXPECT_EQ(readFile(imagePath("ffffffffffffffffffffffffffffffff.png")), alreadySealed);
    // This entry is not in the store; its hash alone is enough to find the thumbnail.
    ClipItem item = textEntry("Image 10\u00d710", clock.now());
    item.setImageHash(hash);
    ASSERT_TRUE(store->thumbnail(item).has_value());
    EXPECT_EQ(store->thumbnail(item)->size(), QSize(5, 5));

    // Without a vault the sealed thumbnail gives nothing and is left as it is.
    const QByteArray sealedThumb = readFile(imagePath(hash + "-thumb.png"));
    // A new store on the same folder starts with no thumbnail in memory, so it has to go to the
    // sealed file.
    makeStore(/*sealed=*/false);
    EXPECT_EQ(store->thumbnail(item), std::nullopt);
    EXPECT_EQ(store->imageDataInBackground(item).result(), std::nullopt);
    EXPECT_EQ(readFile(imagePath(hash + "-thumb.png")), sealedThumb);
}

// The query is trimmed and compared without regard to case. A label matches when it contains the
// query, and all matches are joined in their order, so "dog" also brings "hot dog". A blank query
// matches nothing rather than everything.
TEST(PictureMatchTest, Labels)
{
    const QStringList labels{"dog", "hot dog", "cat"};
    EXPECT_EQ(ClipboardStore::labelMatch(labels, " \tDog "), QStringLiteral("dog, hot dog"));
    EXPECT_EQ(ClipboardStore::labelMatch(labels, "  "), std::nullopt);
    EXPECT_EQ(ClipboardStore::labelMatch(labels, ""), std::nullopt);
    EXPECT_EQ(ClipboardStore::labelMatch(labels, "bird"), std::nullopt);
    EXPECT_EQ(ClipboardStore::labelMatch(std::nullopt, "dog"), std::nullopt);
}

TEST(PictureMatchTest, LinesOfPictureText)
{
    const QString ellipsis = QStringLiteral("\u2026");
    const QString shortLine = QStringLiteral("  the invoice number is 4711 and more   ");
    // Trimmed, the line has 35 characters and fits into 60, so it comes back whole and without an
    // ellipsis.
    EXPECT_EQ(ClipboardStore::pictureMatch(shortLine, "INVOICE", 60), shortLine.trimmed());

    // 200 characters with the term at character 100.
    const QString before = QString(100, u'a'), after = QString(94, u'b');
    const QString longLine = before + QStringLiteral("needle") + after;
    const auto middle = ClipboardStore::pictureMatch(longLine, "needle", 60);
    ASSERT_TRUE(middle.has_value());
    // The cut starts 20 characters before the term, at 100 - 20 = 80, and runs for 60. Text is
    // lost on both sides, so both get an ellipsis.
    EXPECT_EQ(*middle, ellipsis + longLine.mid(80, 60) + ellipsis);

    // The term is at character 5, so 20 characters before it would be below zero. The cut starts
    // at 0 instead and only the end gets an ellipsis.
    const QString early = QStringLiteral("abcde") + QStringLiteral("needle") + QString(189, u'c');
    const auto head = ClipboardStore::pictureMatch(early, "needle", 60);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(*head, early.left(60) + ellipsis);

    // Lines split at a CR LF pair; empty lines skipped; the term found ignoring diacritics when cutting.
    EXPECT_EQ(ClipboardStore::pictureMatch(QStringLiteral("first\r\nsecond line\r\n"), "second", 60),
              QStringLiteral("second line"));
    const QString accented = QString(100, u'x') + QStringLiteral("Caf\u00e9") + QString(100, u'y');
    const auto cut = ClipboardStore::pictureMatch(accented, QStringLiteral("caf\u00e9"), 60);
    ASSERT_TRUE(cut.has_value());
    // The query is in lower case, yet the result keeps the capital letter of the original line.
    EXPECT_TRUE(cut->startsWith(ellipsis + QString(20, u'x') + QStringLiteral("Caf\u00e9")));

    EXPECT_EQ(ClipboardStore::pictureMatch(QStringLiteral("nothing here"), "needle", 60), std::nullopt);
    EXPECT_EQ(ClipboardStore::pictureMatch(std::nullopt, "needle", 60), std::nullopt);
    EXPECT_EQ(ClipboardStore::pictureMatch(QStringLiteral("x"), " ", 60), std::nullopt);
}

TEST_F(PicturesTest, PictureFilesGoOnlyOnceAHistoryWithoutThemIsOnDisk)
{
    makeStore();
    store->setSaveDelay(0.35);
    const QByteArray bytes = png(40, 30);
    const QString hash = ClipboardStore::pictureHash(bytes);
    // Moves the test clock by exactly the save delay, so that the pending save falls due, then
    // waits for its result. Without the second step the checks could run before the write has
    // ended.
    const auto settle = [&] {
        clock.advanceSeconds(0.35);
        store->flushSaves(); // waits for the queued write and takes its outcome
    };
    copyPicture(bytes);
    settle();
    ASSERT_EQ(imageFiles().filter(hash).size(), 2);

    // Removed: the files stay until the history that no longer names them is written.
    store->deleteItem(store->items()[0]);
    store->wipeUndo();
    EXPECT_EQ(imageFiles().filter(hash).size(), 2);
    settle();
    EXPECT_TRUE(imageFiles().filter(hash).isEmpty());

    // The same picture copied again within the save delay keeps its files.
    copyPicture(bytes);
    settle();
    store->deleteItem(store->items()[0]);
    store->wipeUndo();
    // The entry is back before the history is written, so the removal waiting from the deletion
    // must no longer apply to these files.
    copyPicture(bytes);
    settle();
    EXPECT_EQ(imageFiles().filter(hash).size(), 2);
    ASSERT_EQ(store->count(), 1);

    // A write that fails keeps them; the write after it, which succeeds, removes them.
    store->clear();
    store->wipeUndo();
    QFile::remove(historyPath());
    // A folder with something in it now stands where the history file belongs, so the write fails.
    ASSERT_TRUE(QDir().mkpath(historyPath() + "/blocker"));
    settle();
    EXPECT_TRUE(store->saveFailed());
    EXPECT_EQ(imageFiles().filter(hash).size(), 2);
    ASSERT_TRUE(QDir(historyPath()).removeRecursively());
    clock.advanceSeconds(2); // the retry
    // Advancing the clock only starts the retry, so its outcome has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return !store->saveFailed(); }));
    EXPECT_TRUE(imageFiles().filter(hash).isEmpty());
}

TEST_F(PicturesTest, UnusedFilesAreSweptAtStartOnlyAfterACleanLoad)
{
    const QString used = "0123456789abcdef0123456789abcdef";
    const QString unused = "fedcba9876543210fedcba9876543210";
    const QString unusedRich = "rich-00112233445566778899aabbccddeeff.rtf";
    // The same key bytes seal the history and the image files, so a case can seal either one
    // independently of the store it starts.
    const Vault key(QByteArray(32, 'k'));
    ClipItem picture = textEntry("Image 1\u00d71", clock.now());
    picture.setImageHash(used);
    // A history of one entry that names only the used hash. Whatever else has a picture or rich
    // text name counts as unused.
    const QByteArray history = "[" + [&] {
        QByteArray json;
        picture.writeJson(json, ClipItem::DateForm::referenceSeconds);
        return json;
    }() + "]";

    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool sealed; // this run has the key
        bool sealedFiles;
        bool swept;
    };
    // A sweep is expected only if the history was read, no damaged one was set aside beside it,
    // and sealed image files come with their key. Otherwise an unnamed file might belong to
    // entries that this run could not see, so all of them stay.
    const QList<Case> cases{
        {"clean load", [&] { writeFile(historyPath(), history); }, false, false, true},
        {"clean sealed load", [&] { writeFile(historyPath(), *key.seal(history)); }, true, true, true},
        {"no history file", [] {}, true, true, false},
        {"damaged history", [&] { writeFile(historyPath(), "[{"); }, true, true, false},
        {"sealed history without the key", [&] { writeFile(historyPath(), *key.seal(history)); }, false, true, false},
        {"sealed files without the key", [&] { writeFile(historyPath(), history); }, false, true, false},
        {"history under another key", [&] { writeFile(historyPath(), *Vault(QByteArray(32, 'x')).seal(history)); },
         true, true, false},
        {"an earlier history set aside",
         [&] {
             writeFile(historyPath(), history);
             writeFile(historyPath() + ".damaged-2026-01-01T00-00-00Z", "[{");
         },
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's store and monitor have to be gone before the folder they work in is
        // removed.
        store.reset();
        monitor.reset();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        for (const QString& name : {used + ".png", used + "-thumb.png", unused + ".png", unused + "-thumb.png",
                                    unusedRich, QStringLiteral("notes.txt")})
            writeFile(imagePath(name), c.sealedFiles ? *key.seal("bytes") : QByteArray("bytes"));
        c.setUp();
        // The vault is set in each case; the argument to makeStore() decides whether the store
        // gets the key.
        vault = std::make_unique<Vault>(key);
        makeStore(c.sealed);
        EXPECT_TRUE(QFileInfo::exists(imagePath(used + ".png")));
        EXPECT_TRUE(QFileInfo::exists(imagePath(used + "-thumb.png")));
        // This name is not of the kind the store gives its files, so it stays even when a sweep
        // runs.
        EXPECT_TRUE(QFileInfo::exists(imagePath("notes.txt")));
        // Not equal, because the two are opposites: the file must exist exactly when no sweep is
        // expected.
        EXPECT_NE(QFileInfo::exists(imagePath(unused + ".png")), c.swept);
        EXPECT_NE(QFileInfo::exists(imagePath(unused + "-thumb.png")), c.swept);
        EXPECT_NE(QFileInfo::exists(imagePath(unusedRich)), c.swept);
    }
}
