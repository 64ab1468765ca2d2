#include "store/StoreFixture.h"

#include "pictures/PictureReader.h"

#include "base/Error.h"
#include "platform/ReaderFailure.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>

namespace larkspan::test {
namespace {

using Lines = std::shared_ptr<const QList<TextObservation>>;

// Operations the test answers by hand: each call is recorded and waits for the test's answer.
template <typename T> struct FakeOperation {
    struct Call {
        QByteArray data;
        std::shared_ptr<QPromise<T>> promise;
        Lines lines;           // what the labelling was handed of the text reading
        PictureCopyFacts copy; // what either was handed of the picture's copy
    };
    QList<Call> calls;

    std::function<QFuture<T>(const QByteArray&, const PictureCopyFacts&)> function()
    {
        return [this](const QByteArray& data, const PictureCopyFacts& copy) { return called(data, nullptr, copy); };
    }
    std::function<QFuture<T>(const QByteArray&, Lines, const PictureCopyFacts&)> withLines()
    {
        return [this](const QByteArray& data, Lines lines, const PictureCopyFacts& copy) {
            return called(data, std::move(lines), copy);
        };
    }
    QFuture<T> called(const QByteArray& data, Lines lines, const PictureCopyFacts& copy = {})
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        calls << Call{data, promise, std::move(lines), copy};
        return promise->future();
    }
    void answer(int index, const T& value)
    {
        calls[index].promise->addResult(value);
        calls[index].promise->finish();
    }
    void fail(int index)
    {
        calls[index].promise->setException(std::make_exception_ptr(Error(QStringLiteral("failed"))));
        calls[index].promise->finish();
    }
    void failWith(int index, std::exception_ptr error)
    {
        calls[index].promise->setException(error);
        calls[index].promise->finish();
    }
};

class PictureReadingTest : public StoreTest {
protected:
    ClipboardStore& makeReadingStore()
    {
        settings.setReadPictureText(true);
        ClipboardStore& s = makeStore();
        reader = std::make_unique<PictureReader>(s, settings);
        reader->readPictureText = text.function();
        reader->labelPicture = labels.withLines();
        return s;
    }

    // A picture entry whose file holds `bytes` (no file when null), copied `secondsAgo` before now,
    // with what was read in it already.
    ClipItem addPicture(const QString& hash, const QByteArray& bytes, int secondsAgo = 0,
                        std::optional<QString> text = std::nullopt, std::optional<QStringList> labels = std::nullopt)
    {
        if (!bytes.isNull())
            writeFile(imagePath(hash + QStringLiteral(".png")), bytes);
        ClipItem item = textEntry(QStringLiteral("Image"), clock.now().addSecs(-secondsAgo));
        item.setImageHash(hash);
        item.setImageText(std::move(text));
        item.setImageLabels(std::move(labels));
        store->insert(item);
        return item;
    }

    const ClipItem& entry(const QString& hash) const
    {
        for (const ClipItem& item : store->items())
            if (item.imageHash() == hash)
                return item;
        static const ClipItem none;
        ADD_FAILURE() << "no entry " << hash.toStdString();
        return none;
    }

    // An empty history in an empty folder, and no calls so far.
    void fresh()
    {
        reader.reset();
        monitor.reset();
        store.reset();
        QDir(folder).removeRecursively();
        text.calls.clear();
        labels.calls.clear();
        makeReadingStore();
    }

    // Lets queued continuations run until the run finishes or the fakes wait for an answer.
    void settle(int textCalls, int labelCalls)
    {
        waitUntil([&] { return int(text.calls.size()) >= textCalls && int(labels.calls.size()) >= labelCalls; }, 2000);
        QCoreApplication::processEvents();
    }

    FakeOperation<PictureText> text;
    FakeOperation<QStringList> labels;
    std::unique_ptr<PictureReader> reader;
};

TEST_F(PictureReadingTest, WithTheSettingOffNothingIsRead)
{
    settings.setReadPictureText(false);
    ClipboardStore& s = makeStore();
    reader = std::make_unique<PictureReader>(s, settings);
    reader->readPictureText = text.function();
    reader->labelPicture = labels.withLines();
    addPicture(QStringLiteral("aa"), "png");
    const QFuture<void> run = reader->readTextInPictures();
    EXPECT_TRUE(run.isFinished());
    EXPECT_TRUE(text.calls.isEmpty());
    EXPECT_FALSE(entry(QStringLiteral("aa")).imageText().has_value());
}

TEST_F(PictureReadingTest, ReadsEachPictureOnceAndStoresWhatWasFound)
{
    makeReadingStore();
    addPicture(QStringLiteral("old"), "old-bytes", 20);
    addPicture(QStringLiteral("new"), "new-bytes", 10);

    const QFuture<void> run = reader->readTextInPictures();
    EXPECT_TRUE(reader->readTextInPictures().isFinished()); // a second start returns at once
    settle(1, 0);
    ASSERT_EQ(text.calls.size(), 1);
    EXPECT_EQ(text.calls[0].data, QByteArray("new-bytes")); // list order: newest first
    text.answer(0, QStringLiteral("  \n  Total 42 EUR \n"));
    settle(1, 1);
    labels.answer(0, {QStringLiteral("receipt")});
    settle(2, 1);
    EXPECT_EQ(entry(QStringLiteral("new")).imageText(), QStringLiteral("Total 42 EUR"));
    EXPECT_EQ(entry(QStringLiteral("new")).imageLabels(), QStringList{QStringLiteral("receipt")});

    ASSERT_EQ(text.calls.size(), 2);
    text.answer(1, QStringLiteral(" \n\t "));
    settle(2, 2);
    labels.answer(1, {});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(entry(QStringLiteral("old")).imageText(), QString());
    EXPECT_EQ(entry(QStringLiteral("old")).imageLabels(), QStringList());
    EXPECT_EQ(text.calls.size(), 2);

    // Everything is read: a new run has nothing to do.
    EXPECT_TRUE(waitUntil([&] { return reader->readTextInPictures().isFinished(); }));
    EXPECT_EQ(text.calls.size(), 2);
}

TEST_F(PictureReadingTest, TheLabellingTakesTheLinesTheTextWasReadFromInsteadOfReadingAgain)
{
    makeReadingStore();
    addPicture(QStringLiteral("read"), "r", 20);
    addPicture(QStringLiteral("known"), "k", 10, QStringLiteral("already read"));

    const QFuture<void> run = reader->readTextInPictures();
    // The picture whose text is known is only labelled: nothing of a reading to hand on.
    settle(0, 1);
    ASSERT_EQ(labels.calls.size(), 1);
    EXPECT_EQ(labels.calls[0].data, QByteArray("k"));
    EXPECT_EQ(labels.calls[0].lines, nullptr);
    labels.answer(0, {QStringLiteral("text")});
    settle(1, 1);
    ASSERT_EQ(text.calls.size(), 1);
    TextObservation line;
    line.candidates << QStringLiteral("Quarterly report");
    const auto lines = std::make_shared<const QList<TextObservation>>(QList<TextObservation>{line});
    text.answer(0, PictureText(QStringLiteral("Quarterly report"), lines));
    settle(1, 2);
    ASSERT_EQ(labels.calls.size(), 2);
    EXPECT_EQ(labels.calls[1].data, QByteArray("r"));
    EXPECT_EQ(labels.calls[1].lines, lines);
    labels.answer(1, {QStringLiteral("text"), QStringLiteral("screenshot")});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(entry(QStringLiteral("read")).imageText(), QStringLiteral("Quarterly report"));
    EXPECT_EQ(entry(QStringLiteral("read")).imageLabels(), (QStringList{"text", "screenshot"}));
    EXPECT_EQ(text.calls.size(), 1);
}

TEST_F(PictureReadingTest, PicturesReadWithoutLabelsAreLabelledOnceKeepingTheirText)
{
    ClipboardStore& s = makeReadingStore();
    // Read before labels existed: text kept, labels stored empty; and one labelled already.
    addPicture(QStringLiteral("before"), "b", 30, QStringLiteral("Settings"), QStringList());
    addPicture(QStringLiteral("labelled"), "l", 20, QString(), QStringList{QStringLiteral("QR code")});
    s.flushSaves();

    reader->relabelOnce();
    EXPECT_EQ(entry(QStringLiteral("before")).imageText(), QStringLiteral("Settings"));
    EXPECT_FALSE(entry(QStringLiteral("before")).imageLabels().has_value());
    EXPECT_EQ(entry(QStringLiteral("labelled")).imageLabels(), QStringList{QStringLiteral("QR code")});
    const QString marker = folder + QLatin1Char('/') + PictureReader::kLabelsVersionFile;
    ASSERT_TRUE(QFile::exists(marker));
    // Written before the note: a history read now holds the change.
    {
        ClipboardStore reloaded(folder, pasteboard, nullptr, clock, &settings);
        for (const ClipItem& item : reloaded.items()) {
            if (item.imageHash() == QStringLiteral("before")) {
                EXPECT_FALSE(item.imageLabels().has_value());
            }
        }
    }

    QFuture<void> run = reader->readTextInPictures();
    settle(0, 1);
    ASSERT_EQ(labels.calls.size(), 1);
    EXPECT_EQ(labels.calls[0].data, QByteArray("b"));
    labels.answer(0, {}); // still nothing to say about it
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_TRUE(text.calls.isEmpty());
    EXPECT_EQ(entry(QStringLiteral("before")).imageLabels(), QStringList());

    // Once: a later start (a new reader over the same folder) leaves the empty list alone.
    reader = std::make_unique<PictureReader>(s, settings);
    reader->readPictureText = text.function();
    reader->labelPicture = labels.withLines();
    reader->relabelOnce();
    EXPECT_EQ(entry(QStringLiteral("before")).imageLabels(), QStringList());
    run = reader->readTextInPictures();
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(labels.calls.size(), 1);
}

TEST_F(PictureReadingTest, SecretsAndLongTextsAreNotKeptWhole)
{
    makeReadingStore();
    addPicture(QStringLiteral("card"), "a", 10);
    addPicture(QStringLiteral("long"), "b", 20);
    const QFuture<void> run = reader->readTextInPictures();
    settle(1, 0);
    text.answer(0, QStringLiteral("Card number:\n4111 1111 1111 1111\nValid 12/29"));
    settle(1, 1);
    labels.answer(0, {});
    settle(2, 1);
    text.answer(1, QStringLiteral("  ") + QString(6000, QLatin1Char('w')));
    settle(2, 2);
    labels.answer(1, {});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(entry(QStringLiteral("card")).imageText(), QString());
    EXPECT_EQ(entry(QStringLiteral("long")).imageText(), QString(5000, QLatin1Char('w')));
}

TEST_F(PictureReadingTest, MissingFilesSecretPicturesAndKnownTextAreNotReadAgain)
{
    ClipboardStore& s = makeReadingStore();
    addPicture(QStringLiteral("missing"), QByteArray(), 30);
    ClipItem secret = textEntry(QStringLiteral("Image"), clock.now().addSecs(-20));
    secret.setImageHash(QStringLiteral("secret"));
    secret.setSensitiveReason(QStringLiteral("Password"));
    writeFile(imagePath(QStringLiteral("secret.png")), "s");
    s.insert(secret);
    addPicture(QStringLiteral("known"), "k", 10, QStringLiteral("already read"));

    const QFuture<void> run = reader->readTextInPictures();
    settle(0, 1);
    ASSERT_EQ(labels.calls.size(), 1);
    EXPECT_EQ(labels.calls[0].data, QByteArray("k"));
    labels.answer(0, {QStringLiteral("chart")});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));

    EXPECT_TRUE(text.calls.isEmpty());
    EXPECT_EQ(entry(QStringLiteral("known")).imageText(), QStringLiteral("already read"));
    EXPECT_EQ(entry(QStringLiteral("known")).imageLabels(), QStringList{QStringLiteral("chart")});
    EXPECT_EQ(entry(QStringLiteral("missing")).imageText(), QString());
    EXPECT_EQ(entry(QStringLiteral("missing")).imageLabels(), QStringList());
    EXPECT_FALSE(entry(QStringLiteral("secret")).imageText().has_value());
}

TEST_F(PictureReadingTest, FailuresPauseReadingAndThreeOfThemGiveUp)
{
    makeReadingStore();
    addPicture(QStringLiteral("hard"), "h", 10);
    addPicture(QStringLiteral("easy"), "e", 20);

    for (int attempt = 0; attempt < 3; ++attempt) {
        const QFuture<void> run = reader->readTextInPictures();
        settle(attempt + 1, attempt);
        ASSERT_EQ(text.calls.size(), attempt + 1);
        EXPECT_EQ(text.calls.last().data, QByteArray("h"));
        text.fail(attempt);
        if (attempt == 0) {
            settle(1, 1);
            labels.answer(0, {QStringLiteral("diagram")});
        }
        if (attempt < 2) {
            ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
            EXPECT_FALSE(entry(QStringLiteral("hard")).imageText().has_value());
            EXPECT_EQ(entry(QStringLiteral("hard")).imageLabels(), QStringList{QStringLiteral("diagram")});
            EXPECT_EQ(labels.calls.size(), 1);
        } else {
            // The third failure moves on to the next picture in the same run.
            settle(4, 1);
            ASSERT_EQ(text.calls.size(), 4);
            EXPECT_EQ(text.calls[3].data, QByteArray("e"));
            text.answer(3, QStringLiteral("easy"));
            settle(4, 2);
            labels.answer(1, {});
            ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
        }
    }
    EXPECT_EQ(entry(QStringLiteral("easy")).imageText(), QStringLiteral("easy"));
    EXPECT_TRUE(reader->readTextInPictures().isFinished());
    QCoreApplication::processEvents();
    EXPECT_EQ(text.calls.size(), 4);
}

// A reading that ended the reader process (it crashed, ran out of time or of memory) counts once,
// for good: the picture is marked in its entry, on disk, nothing more is asked of it, the run goes on
// to the next picture, and no later run (or start) reads it again. A reader that could not start or
// was busy is no fault of the picture: an ordinary failure.
TEST_F(PictureReadingTest, AReadingThatEndsTheReaderMarksThePictureForGood)
{
    const struct {
        ReaderFailure::Kind kind;
        bool textFails; // else the labelling fails
    } cases[] = {
        {ReaderFailure::Kind::crashed, true},
        {ReaderFailure::Kind::timedOut, true},
        {ReaderFailure::Kind::memory, false},
    };
    for (const auto& c : cases) {
        const ReaderFailure failure(c.kind);
        SCOPED_TRACE(failure.reason().toStdString());
        fresh();
        const ClipItem hostile = addPicture(QStringLiteral("hostile"), "h", 10);
        addPicture(QStringLiteral("next"), "n", 20);
        const QFuture<void> run = reader->readTextInPictures();
        settle(1, 0);
        if (c.textFails) {
            text.failWith(0, std::make_exception_ptr(failure));
        } else {
            text.answer(0, QStringLiteral("words"));
            settle(1, 1);
            labels.failWith(0, std::make_exception_ptr(failure));
        }
        // The run goes on at once to the next picture.
        settle(2, c.textFails ? 0 : 1);
        ASSERT_EQ(text.calls.size(), 2);
        EXPECT_EQ(text.calls[1].data, QByteArray("n"));
        text.answer(1, QStringLiteral("next"));
        settle(2, c.textFails ? 1 : 2);
        labels.answer(labels.calls.size() - 1, {});
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
        EXPECT_EQ(labels.calls.size(), c.textFails ? 1 : 2) << "nothing more was asked of the hostile picture";
        EXPECT_EQ(entry(QStringLiteral("hostile")).readFailure(), failure.reason());
        EXPECT_EQ(
            lastEvent(),
            QStringLiteral("reading a picture ended the reader (%1): it is not read again").arg(failure.reason()));

        // A later start over the saved history: not read again, by this run or any other.
        store->flushSaves();
        makeReadingStore();
        EXPECT_EQ(store->item(hostile.id)->readFailure(), failure.reason());
        EXPECT_TRUE(reader->readTextInPictures().isFinished());
        QCoreApplication::processEvents();
        EXPECT_TRUE(text.calls.size() == 2 && labels.calls.size() == (c.textFails ? 1 : 2));
        // Its text kept when it had one; the forgetting of picture text keeps the mark.
        settings.setReadPictureText(false);
        reader->forgetPictureText();
        EXPECT_EQ(store->item(hostile.id)->readFailure(), failure.reason());
    }
}

TEST_F(PictureReadingTest, AReaderThatCouldNotStartOrWasBusyIsAnOrdinaryFailure)
{
    for (const ReaderFailure::Kind kind : {ReaderFailure::Kind::unavailable, ReaderFailure::Kind::busy}) {
        fresh();
        addPicture(QStringLiteral("picture"), "p", 10);
        const QFuture<void> run = reader->readTextInPictures();
        settle(1, 0);
        text.failWith(0, std::make_exception_ptr(ReaderFailure(kind)));
        settle(1, 1);
        labels.answer(0, {});
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
        EXPECT_FALSE(entry(QStringLiteral("picture")).readFailure());
        EXPECT_FALSE(entry(QStringLiteral("picture")).imageText()) << "tried again by the next run";
        reader->readTextInPictures();
        settle(2, 1);
        EXPECT_EQ(text.calls.size(), 2);
        text.answer(1, QStringLiteral("read"));
    }
}

TEST_F(PictureReadingTest, ResultsOfADeletedEntryOrAfterSwitchingOffAreDropped)
{
    ClipboardStore& s = makeReadingStore();
    const ClipItem gone = addPicture(QStringLiteral("gone"), "g", 10);
    addPicture(QStringLiteral("other"), "o", 20);

    QFuture<void> run = reader->readTextInPictures();
    settle(1, 0);
    s.deleteItem(gone);
    text.answer(0, QStringLiteral("late"));
    settle(1, 1);
    labels.answer(0, {});
    settle(2, 1);
    ASSERT_EQ(text.calls.size(), 2); // moved on to the next picture

    settings.setReadPictureText(false);
    text.answer(1, QStringLiteral("dropped"));
    settle(2, 2);
    ASSERT_EQ(labels.calls.size(), 2);
    labels.answer(1, {QStringLiteral("dropped")});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_FALSE(entry(QStringLiteral("other")).imageText().has_value());
    EXPECT_FALSE(entry(QStringLiteral("other")).imageLabels().has_value());
    EXPECT_EQ(s.count(), 1);
    // Nothing was counted against the picture: switched on again, it is read at once.
    settings.setReadPictureText(true);
    run = reader->readTextInPictures();
    settle(3, 2);
    EXPECT_EQ(text.calls.size(), 3);
    text.answer(2, QStringLiteral("kept"));
    settle(3, 3);
    labels.answer(2, {});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(entry(QStringLiteral("other")).imageText(), QStringLiteral("kept"));
}

TEST_F(PictureReadingTest, ForgettingClearsEveryPictureOnceAndReadingStartsAnew)
{
    ClipboardStore& s = makeReadingStore();
    s.flushSaves();
    qint64 writes = s.writeCount();
    reader->forgetPictureText(); // nothing to forget: no save
    s.flushSaves();
    EXPECT_EQ(s.writeCount(), writes);

    ClipItem a = textEntry(QStringLiteral("Image"), clock.now());
    a.setImageHash(QStringLiteral("a"));
    a.setImageText(QStringLiteral("words"));
    a.setImageLabels(QStringList{QStringLiteral("sky")});
    s.insert(a);
    ClipItem b = textEntry(QStringLiteral("Image"), clock.now().addSecs(-1));
    b.setImageHash(QStringLiteral("b"));
    b.setImageLabels(QStringList());
    s.insert(b);
    writeFile(imagePath(QStringLiteral("a.png")), "A");
    s.flushSaves();
    writes = s.writeCount();

    reader->forgetPictureText();
    s.flushSaves();
    EXPECT_EQ(s.writeCount(), writes + 1);
    for (const ClipItem& item : s.items()) {
        EXPECT_FALSE(item.imageText().has_value());
        EXPECT_FALSE(item.imageLabels().has_value());
    }
    const QFuture<void> run = reader->readTextInPictures();
    settle(1, 0);
    EXPECT_EQ(text.calls.size(), 1);
    text.answer(0, QStringLiteral("words"));
    settle(1, 1);
    labels.answer(0, {});
    settle(1, 1);
    EXPECT_TRUE(waitUntil([&] { return run.isFinished(); }));
}

TEST_F(PictureReadingTest, PicturesWithoutFilesAreAllMarkedReadInOneRun)
{
    ClipboardStore& s = makeReadingStore();
    settings.setHistoryLimit(5000);
    for (int i = 0; i < 400; ++i)
        addPicture(QStringLiteral("gone%1").arg(i), QByteArray(), i);
    const QFuture<void> run = reader->readTextInPictures();
    // 400 pictures, each looked for from the top of the list and written to the store in a pass
    // of its own: under the sanitizers on a loaded machine that can take well over 20 s.
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, 90000));
    EXPECT_TRUE(text.calls.isEmpty());
    for (const ClipItem& item : s.items())
        ASSERT_EQ(item.imageText(), QString());
}

// What a picture's copy told is handed to its labelling, for that picture alone, and forgotten
// once it is labelled; only the newest copies are remembered.
TEST_F(PictureReadingTest, WhatTheCopyToldReachesThatPicturesLabelsOnce)
{
    makeReadingStore();
    addPicture(QStringLiteral("plain"), "plain-bytes", 20);
    addPicture(QStringLiteral("shot"), "shot-bytes", 10);
    PictureCopyFacts facts;
    facts.windowSized = true;
    reader->notePictureCopy(QStringLiteral("shot"), facts);

    QFuture<void> run = reader->readTextInPictures();
    settle(1, 0);
    // The text reading is handed them too (the reader labels on the same decode).
    EXPECT_EQ(text.calls[0].copy, facts);
    text.answer(0, QStringLiteral("words"));
    settle(1, 1);
    ASSERT_EQ(labels.calls.size(), 1);
    EXPECT_EQ(labels.calls[0].data, QByteArray("shot-bytes"));
    EXPECT_EQ(labels.calls[0].copy, facts);
    labels.answer(0, {QStringLiteral("screenshot")});
    settle(2, 1);
    EXPECT_EQ(text.calls[1].copy, PictureCopyFacts());
    text.answer(1, QStringLiteral("words"));
    settle(2, 2);
    ASSERT_EQ(labels.calls.size(), 2);
    EXPECT_EQ(labels.calls[1].data, QByteArray("plain-bytes"));
    EXPECT_EQ(labels.calls[1].copy, PictureCopyFacts());
    labels.answer(1, {});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));

    // Labelled again (its labels were forgotten): the copy's facts are gone with the labelling.
    reader->forgetPictureText();
    run = reader->readTextInPictures();
    settle(3, 2);
    text.answer(2, QStringLiteral("words"));
    settle(3, 3);
    ASSERT_EQ(labels.calls.size(), 3);
    EXPECT_EQ(labels.calls[2].data, QByteArray("shot-bytes"));
    EXPECT_EQ(labels.calls[2].copy, PictureCopyFacts());
    labels.answer(2, {});
    settle(4, 3);
    text.answer(3, QStringLiteral("words"));
    settle(4, 4);
    labels.answer(3, {});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));

    // The oldest of more copies than are remembered are forgotten.
    for (int i = 0; i <= PictureReader::kRememberedCopies; ++i)
        reader->notePictureCopy(QStringLiteral("copy%1").arg(i), facts);
    addPicture(QStringLiteral("copy0"), "first-bytes", 0);
    addPicture(QStringLiteral("copy1"), "second-bytes", 0);
    run = reader->readTextInPictures();
    settle(5, 4);
    text.answer(4, QStringLiteral("words"));
    settle(5, 5);
    labels.answer(4, {});
    settle(6, 5);
    text.answer(5, QStringLiteral("words"));
    settle(6, 6);
    ASSERT_EQ(labels.calls.size(), 6);
    for (int call : {4, 5})
        EXPECT_EQ(labels.calls[call].copy, labels.calls[call].data == "first-bytes" ? PictureCopyFacts() : facts);
    labels.answer(5, {});
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
}

// The reader gives the labels with the text, from one decode: it is handed what the copy told, and
// once it has labelled the picture the facts are forgotten.
TEST_F(PictureReadingTest, WhatTheCopyToldReachesATextReadingThatLabelsToo)
{
    makeReadingStore();
    addPicture(QStringLiteral("shot"), "shot-bytes");
    PictureCopyFacts facts;
    facts.fromScreenshotTool = true;
    reader->notePictureCopy(QStringLiteral("shot"), facts);

    QFuture<void> run = reader->readTextInPictures();
    settle(1, 0);
    EXPECT_EQ(text.calls[0].copy, facts);
    text.answer(0, PictureText(QStringLiteral("words"), nullptr, QStringList{QStringLiteral("screenshot")}));
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_TRUE(labels.calls.isEmpty());
    EXPECT_EQ(entry(QStringLiteral("shot")).imageLabels(), QStringList{QStringLiteral("screenshot")});

    reader->forgetPictureText();
    run = reader->readTextInPictures();
    settle(2, 0);
    EXPECT_EQ(text.calls[1].copy, PictureCopyFacts());
    text.answer(1, PictureText(QStringLiteral("words"), nullptr, QStringList()));
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
}

} // namespace
} // namespace larkspan::test
