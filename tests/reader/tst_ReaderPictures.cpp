// The history's pictures read through the real reader process: text and labels from one request; a
// picture whose reading aborts, hangs or takes memory without bound leaves the store working and
// its entry marked, on disk, so that no later start reads it again.
#include "store/StoreFixture.h"

#include "base/HeapTrim.h"

#include "pictures/PictureFixtures.h"
#include "pictures/PictureReader.h"
#include "reader/ReaderClient.h"
#include "reader/ReaderTools.h"

#include <QCoreApplication>

namespace larkspan::test {
namespace {

class ReaderPicturesTest : public StoreTest {
protected:
    ReaderClient::Setup setup(const QString& hook = {}) const
    {
        ReaderClient::Setup s;
        s.program = QStringLiteral(LARKSPAN_READER);
        if (!hook.isEmpty())
            s.arguments << QStringLiteral("--test-hook=") + hook;
        s.limits.memoryBytes = qint64(384) << 20;
        return s;
    }

    // A picture entry with its file, copied `secondsAgo` before now.
    ClipItem addPicture(const QString& words, int secondsAgo) { return addPicture(textPicture({words}), secondsAgo); }
    ClipItem addPicture(const QImage& picture, int secondsAgo)
    {
        const QByteArray bytes = encodedPicture(picture);
        const QString hash = ClipboardStore::pictureHash(bytes);
        writeFile(imagePath(hash + QStringLiteral(".png")), bytes);
        ClipItem item = textEntry(QStringLiteral("Image"), clock.now().addSecs(-secondsAgo));
        item.setImageHash(hash);
        store->insert(item);
        return item;
    }

    std::optional<ClipItem> saved(const QUuid& id)
    {
        store->flushSaves();
        return store->item(id);
    }

    // One reading run over the store with `reader`, waited for; `copies` what the copies of some
    // pictures told (by hash).
    void readAll(ReaderClient& reader, double seconds, const QHash<QString, PictureCopyFacts>& copies = {})
    {
        PictureReader pictures(*store, settings);
        for (auto copy = copies.begin(); copy != copies.end(); ++copy)
            pictures.notePictureCopy(copy.key(), copy.value());
        pictures.readPictureText = ReaderTools::pictureText(reader, seconds);
        pictures.labelPicture = ReaderTools::pictureLabels(reader, seconds);
        QFuture<void> run = pictures.readTextInPictures();
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, 180'000));
        QCoreApplication::processEvents();
    }
};

TEST_F(ReaderPicturesTest, TextAndLabelsComeFromOneRequestEach)
{
    settings.setReadPictureText(true);
    makeStore();
    const ClipItem first = addPicture(QStringLiteral("Minutes of the spring meeting"), 20);
    const ClipItem second = addPicture(QStringLiteral("Shipping label for the parcel"), 10);
    ReaderClient reader(setup());
    readAll(reader, 60);
    for (const ClipItem& item : {first, second}) {
        const std::optional<ClipItem> read = saved(item.id);
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->imageText());
        EXPECT_FALSE(read->imageText()->isEmpty());
        EXPECT_EQ(read->imageLabels(), QStringList{QStringLiteral("text")});
        EXPECT_FALSE(read->readFailure());
    }
    EXPECT_EQ(reader.requestsSent(), 2) << "one request, one decode, for each picture";
    EXPECT_EQ(reader.processesStarted(), 1);
}

// What a picture's copy told (noted when it was copied) reaches its labels in the reader: two
// pictures of windows, one copied at a shown window's size.
TEST_F(ReaderPicturesTest, WhatTheCopyToldReachesThatPicturesLabels)
{
    settings.setReadPictureText(true);
    makeStore();
    const ClipItem shot = addPicture(windowPicture(QColor(40, 80, 160)), 20);
    const ClipItem crop = addPicture(windowPicture(QColor(160, 40, 80)), 10);
    PictureCopyFacts windowSized;
    windowSized.windowSized = true;
    ReaderClient reader(setup());
    readAll(reader, 60, {{*shot.imageHash(), windowSized}});
    EXPECT_EQ(saved(shot.id)->imageLabels(), QStringList{QStringLiteral("screenshot")});
    EXPECT_EQ(saved(crop.id)->imageLabels(), QStringList());
    EXPECT_EQ(reader.requestsSent(), 2);
}

TEST_F(ReaderPicturesTest, AReaderThatAbortsHangsOrTakesMemoryLeavesTheEntryMarkedAcrossARestart)
{
    // (Each reading's time: the reader that hangs is ended at it; the others end long before.)
    const struct {
        const char* hook;
        double seconds;
        QStringList reasons;
    } cases[] = {
        {"abort", 60, {QStringLiteral("crashed")}},
        {"hang", 1, {QStringLiteral("timedOut")}},
#ifdef LARKSPAN_SANITIZED_HEAP
        {"allocate", 60, {QStringLiteral("memory"), QStringLiteral("crashed")}},
#else
        {"allocate", 60, {QStringLiteral("memory")}},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        monitor.reset();
        store.reset();
        QDir(folder).removeRecursively();
        settings.setReadPictureText(true);
        makeStore();
        const ClipItem hostile = addPicture(QStringLiteral("A picture its reader fails on"), 10);
        {
            ReaderClient reader(setup(QString::fromLatin1(c.hook)));
            readAll(reader, c.seconds);
            // Asked once, never again: the failure counts for good.
            EXPECT_EQ(reader.requestsSent(), 1);
        }
        // The store goes on: it takes copies and saves them.
        insertText(QStringLiteral("copied after the failure"));
        std::optional<ClipItem> marked = saved(hostile.id);
        ASSERT_TRUE(marked);
        ASSERT_TRUE(marked->readFailure());
        EXPECT_TRUE(c.reasons.contains(*marked->readFailure())) << marked->readFailure()->toStdString();
        EXPECT_FALSE(marked->imageText());
        EXPECT_EQ(marked->text, QStringLiteral("Image"));
        EXPECT_TRUE(lastEvent().startsWith(QStringLiteral("reading a picture ended the reader (")))
            << lastEvent().toStdString();

        // A later start: the history as saved, and a reader that would read it. The marked picture
        // is passed over; a new one is read.
        makeStore();
        ASSERT_EQ(store->item(hostile.id)->readFailure(), marked->readFailure());
        EXPECT_TRUE(store->items()[0].text == QStringLiteral("copied after the failure"));
        const ClipItem fresh = addPicture(QStringLiteral("A picture copied after the start"), 0);
        ReaderClient reader(setup());
        readAll(reader, 60);
        EXPECT_EQ(reader.requestsSent(), 1) << "only the new picture was read";
        EXPECT_FALSE(saved(hostile.id)->imageText());
        ASSERT_TRUE(saved(fresh.id)->imageText());
        // Copied again, it is still the picture that failed.
        ClipItem again = textEntry(QStringLiteral("Image"), clock.now());
        again.setImageHash(*hostile.imageHash());
        store->insert(again);
        EXPECT_EQ(store->items()[0].readFailure(), marked->readFailure());
    }
}

} // namespace
} // namespace larkspan::test
