#include "StoreFixture.h"

#include <QBuffer>
#include <QImage>

using namespace larkspan;
using namespace larkspan::test;

namespace {

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

using OperationsTest = StoreTest;

TEST_F(OperationsTest, CopyBackByKind)
{
    makeStore();
    // Not in the history: written, nothing else changes.
    const qint64 writes = store->writeCount();
    EXPECT_TRUE(store->copy(textEntry("outside", clock.now())));
    EXPECT_EQ(pasteboard.string(), "outside");
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
    EXPECT_EQ(store->writeCount(), writes);
    EXPECT_TRUE(store->items().isEmpty());

    // Files: three URLs in order.
    ClipItem files = textEntry("a, b, c", clock.now());
    files.setFileURLs(QStringList{"/tmp/a", "/tmp/b c", "/tmp/c"});
    EXPECT_TRUE(store->copy(files));
    EXPECT_EQ(pasteboard.filePaths(), *files.fileURLs());

    // Rich text kept with the plain string when keepFormatting is on.
    store->add("styled", std::nullopt, std::nullopt,
               ClipboardStore::RichData{QByteArray("{\\rtf1 styled}"), QStringLiteral("rtf")}, false);
    settings.setKeepFormatting(true);
    ASSERT_TRUE(store->copy(store->items()[0]));
    ASSERT_EQ(pasteboard.items().size(), 1);
    EXPECT_EQ(pasteboard.items()[0].size(), 2);
    EXPECT_EQ(pasteboard.data(PasteboardType::rtf), QByteArray("{\\rtf1 styled}"));
    EXPECT_EQ(pasteboard.string(), "styled");
    settings.setKeepFormatting(false);
    ASSERT_TRUE(store->copy(store->items()[0]));
    EXPECT_FALSE(pasteboard.data(PasteboardType::rtf));
}

TEST_F(OperationsTest, CopyMovesEntryToTopOfUnpinned)
{
    makeStore();
    insertText("older", 100);
    insertText("newer", 50);
    store->copy(store->items()[1]);
    EXPECT_EQ(texts(), (QStringList{"older", "newer"}));
    EXPECT_EQ(store->items()[0].date, clock.now());
}

TEST_F(OperationsTest, PictureCopyChecksThePictureFirst)
{
    for (bool sealed : {false, true}) {
        makeStore(sealed);
        ClipItem picture = textEntry("Picture", clock.now());
        picture.setImageHash(sealed ? "feed" : "beef");
        store->insert(picture);
        picture = store->items()[0];
        pasteboard.simulateCopyText("what the user had");
        const qint64 count = pasteboard.changeCount();

        // Missing, damaged, or not a picture: the pasteboard stays as it was; the entry still moves
        // as a copied one does, and the event log says why nothing was put on the clipboard.
        clock.advanceSeconds(5);
        EXPECT_FALSE(store->copy(picture));
        EXPECT_EQ(store->items()[0].date, clock.now());
        EXPECT_EQ(lastEvent(), "an entry could not be put on the clipboard: its picture file is missing or unreadable");
        writeFile(imagePath(*picture.imageHash() + ".png"), "not a png");
        EXPECT_FALSE(store->copy(picture));
        EXPECT_EQ(pasteboard.changeCount(), count);
        EXPECT_EQ(pasteboard.string(), "what the user had");

        const QByteArray png = pngBytes(4, 3);
        writeFile(imagePath(*picture.imageHash() + ".png"), sealed ? *vault->seal(png) : png);
        EXPECT_TRUE(store->copy(picture));
        EXPECT_EQ(pasteboard.data(PasteboardType::png), png);
        EXPECT_FALSE(pasteboard.string());
    }
}

TEST_F(OperationsTest, PinsCollectionsNotesAndTimers)
{
    makeStore();
    insertText("x");
    ClipItem item = store->items()[0];
    store->setDeleteTimer(item, 60, clock.now());
    store->togglePin(item);
    EXPECT_TRUE(store->items()[0].pinned);
    EXPECT_FALSE(store->items()[0].expiresAt());
    store->togglePin(item);
    EXPECT_FALSE(store->items()[0].pinned);
    EXPECT_FALSE(store->items()[0].expiresAt());

    store->assign(item, QStringLiteral("  Work  "));
    EXPECT_EQ(store->items()[0].collection(), "Work");
    EXPECT_TRUE(store->items()[0].pinned);
    store->assign(item, QStringLiteral("   "));
    EXPECT_FALSE(store->items()[0].collection());
    EXPECT_TRUE(store->items()[0].pinned);

    store->setNote(item, QString(300, u'n'));
    EXPECT_EQ(store->items()[0].note(), QString(200, u'n'));
    store->setNote(item, QStringLiteral(" \n "));
    EXPECT_FALSE(store->items()[0].note());

    store->setDeleteTimer(item, 3600, clock.now());
    EXPECT_FALSE(store->items()[0].pinned);
    EXPECT_EQ(store->items()[0].expiresAt(), clock.now().addSecs(3600));
    store->setDeleteTimer(item, std::nullopt, clock.now());
    EXPECT_FALSE(store->items()[0].expiresAt());
    EXPECT_FALSE(store->items()[0].pinned);

    // An id that is not in the list changes nothing and saves nothing.
    const qint64 writes = store->writeCount();
    const ClipItem stranger = textEntry("x", clock.now());
    store->togglePin(stranger);
    store->assign(stranger, QStringLiteral("C"));
    store->setNote(stranger, QStringLiteral("n"));
    store->deleteItem(stranger);
    EXPECT_EQ(store->writeCount(), writes);
}

TEST_F(OperationsTest, CollectionsRenameDeleteAndSuggestions)
{
    makeStore();
    for (const char* name : {"b", "A", "a"}) {
        const QString text = QString::fromUtf8(name) + " entry";
        insertText(text);
        for (const ClipItem& item : store->items())
            if (item.text == text)
                store->assign(item, QString::fromUtf8(name));
    }
    const QStringList names = store->collections();
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.last(), "b");

    const qint64 writes = store->writeCount();
    store->renameCollection("a", "   ");
    EXPECT_EQ(store->writeCount(), writes);
    store->renameCollection("a", " c ");
    EXPECT_TRUE(store->collections().contains("c"));
    EXPECT_TRUE(store->collections().contains("A")); // differs only in case: untouched

    store->deleteCollection("c");
    EXPECT_FALSE(store->collections().contains("c"));
    for (const ClipItem& item : store->items())
        EXPECT_TRUE(item.pinned);

    insertText("proposal text");
    store->fileSuggestion("proposal text", QStringLiteral("B"));
    const auto filed = *std::find_if(store->items().cbegin(), store->items().cend(),
                                     [](const ClipItem& i) { return i.text == "proposal text"; });
    EXPECT_EQ(filed.collection(), "b");
    EXPECT_TRUE(filed.pinned);
    store->fileSuggestion("no such text", QStringLiteral("B"));
}

TEST_F(OperationsTest, UpdateText)
{
    makeStore();
    settings.setSensitiveMode(SensitiveMode::expire);
    store->add("plain", std::nullopt, std::nullopt,
               ClipboardStore::RichData{QByteArray("<i>plain</i>"), QStringLiteral("html")}, false);
    const ClipItem item = store->items()[0];
    const QString rich = *item.richFile();
    store->updateText(item, QStringLiteral("edited"));
    EXPECT_EQ(store->items()[0].text, "edited");
    EXPECT_FALSE(store->items()[0].richFile()); // a paste gives the edited text
    EXPECT_FALSE(QFile::exists(imagePath(rich)));
    store->updateText(item, QString());
    EXPECT_EQ(store->items()[0].text, "edited");

    const QString token = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    store->updateText(item, token);
    EXPECT_TRUE(store->items()[0].sensitiveReason());
    EXPECT_EQ(store->items()[0].expiresAt(), clock.now().addSecs(120));
    store->updateText(item, QStringLiteral("back")); // secrets are not edited
    EXPECT_EQ(store->items()[0].text, token);

    ClipItem files = textEntry("f", clock.now());
    files.setFileURLs(QStringList{"/f"});
    store->insert(files);
    store->updateText(store->items()[0], QStringLiteral("changed"));
    EXPECT_EQ(store->items()[0].text, "f");
}

TEST_F(OperationsTest, ClearKeepsPinsAndShowsOfferOnlyWhenSomethingWent)
{
    makeStore();
    insertText("pin");
    store->togglePin(store->items()[0]);
    const qint64 writes = store->writeCount();
    store->clear();
    EXPECT_EQ(store->writeCount(), writes + 1); // saved even when nothing went
    EXPECT_FALSE(store->undoNotice());
    insertText("a", 3);
    insertText("b", 2);
    insertText("c", 1);
    store->clear();
    EXPECT_EQ(texts(), QStringList{"pin"});
    ASSERT_TRUE(store->undoNotice());
    EXPECT_EQ(store->undoNotice()->title, "Cleared 3 entries");
}

using UndoTest = StoreTest;

TEST_F(UndoTest, DeleteAndUndoRestoresInPlace)
{
    makeStore();
    insertText("a", 30);
    insertText("b", 20);
    insertText("c", 10);
    store->deleteItem(store->items()[1]);
    ASSERT_TRUE(store->undoNotice());
    EXPECT_EQ(*store->undoNotice(), (ClipboardStore::UndoNotice{"Deleted 1 entry", 1, 0}));
    EXPECT_EQ(store->undo(), 1);
    EXPECT_EQ(texts(), (QStringList{"c", "b", "a"}));
    EXPECT_FALSE(store->undoNotice());
    EXPECT_EQ(store->undo(), 0);
}

TEST_F(UndoTest, OfferWindowAndTitles)
{
    makeStore();
    for (int i = 0; i < 8; ++i)
        insertText(QString::number(i), 100 - i);
    store->deleteItem(store->items()[0]);
    clock.advanceSeconds(10);
    store->deleteItem(store->items()[0]);
    EXPECT_EQ(store->undoNotice()->title, "Deleted 2 entries");
    clock.advanceSeconds(14);
    EXPECT_TRUE(store->undoNotice()); // 15 s after the second deletion
    clock.advanceSeconds(1);
    EXPECT_FALSE(store->undoNotice());
    EXPECT_EQ(store->undo(), 0);

    store->deleteItem(store->items()[0]);
    store->clear(); // 5 left
    EXPECT_EQ(store->undoNotice()->title, "Deleted 6 entries");
    store->wipeUndo();

    insertText("solo");
    store->clear();
    EXPECT_EQ(store->undoNotice()->title, "Cleared 1 entry");
}

TEST_F(UndoTest, SkipsContentThatCameBack)
{
    makeStore();
    insertText("again");
    store->deleteItem(store->items()[0]);
    insertText("again");
    EXPECT_EQ(store->undo(), 0);
    EXPECT_EQ(store->items().size(), 1);
}

TEST_F(UndoTest, PicturesAndRichFilesComeBackSealed)
{
    makeStore(true);
    const QByteArray png = pngBytes(2, 2);
    ClipItem picture = textEntry("Picture", clock.now());
    picture.setImageHash("cafe");
    writeFile(imagePath("cafe.png"), *vault->seal(png));
    writeFile(imagePath("cafe-thumb.png"), *vault->seal(png));
    store->insert(picture);
    store->add("formatted", std::nullopt, std::nullopt,
               ClipboardStore::RichData{QByteArray("<u>f</u>"), QStringLiteral("html")}, false);
    const QString rich = *store->items()[0].richFile();
    store->clear();
    EXPECT_FALSE(QFile::exists(imagePath("cafe.png")));
    EXPECT_FALSE(QFile::exists(imagePath(rich)));
    EXPECT_EQ(store->undo(), 2);
    for (const QString& name : {QStringLiteral("cafe.png"), QStringLiteral("cafe-thumb.png"), rich}) {
        const QByteArray onDisk = readFile(imagePath(name));
        EXPECT_TRUE(Vault::isSealed(onDisk)) << name.toStdString();
        EXPECT_EQ(QFile::permissions(imagePath(name)) & 0x0077, 0) << name.toStdString();
    }
    EXPECT_EQ(vault->open(readFile(imagePath("cafe.png"))), png);
}

TEST_F(UndoTest, OversizedOrMissingPicturesAreLost)
{
    makeStore();
    store->setUndoByteLimit(10);
    ClipItem big = textEntry("Big", clock.now());
    big.setImageHash("b16");
    writeFile(imagePath("b16.png"), QByteArray(64, 'p'));
    store->insert(big);
    store->deleteItem(store->items()[0]);
    EXPECT_FALSE(store->undoNotice()); // the only removal, and it is lost
    clock.advanceSeconds(15);

    insertText("text");
    ClipItem gone = textEntry("Gone", clock.now());
    gone.setImageHash("0ne"); // no files at all
    store->insert(gone);
    store->clear();
    ASSERT_TRUE(store->undoNotice());
    EXPECT_EQ(store->undoNotice()->count, 1);
    EXPECT_EQ(store->undoNotice()->lost, 1);
}

TEST_F(OperationsTest, ListStaysArrangedAndCountedThroughMixedOperations)
{
    makeStore();
    settings.setHistoryLimit(40);
    quint32 x = 12345;
    auto next = [&x](quint32 n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % n;
    };
    for (int step = 0; step < 600; ++step) {
        clock.advanceSeconds(1);
        const QList<ClipItem> items = store->items().toList();
        const ClipItem some = items.isEmpty() ? textEntry("none", clock.now()) : items.at(next(quint32(items.size())));
        switch (next(7)) {
        case 0:
        case 1: insertText(QStringLiteral("text %1").arg(next(60)), int(next(5))); break;
        case 2: store->togglePin(some); break;
        case 3: store->copy(some); break;
        case 4: store->setDeleteTimer(some, next(2) ? std::optional<double>(5) : std::nullopt, clock.now()); break;
        case 5: store->assign(some, next(2) ? std::optional<QString>(QStringLiteral("C")) : std::nullopt); break;
        case 6: store->deleteItem(some); break;
        }
        const QList<ClipItem> now = store->items().toList();
        qint64 bytes = 0;
        bool seenUnpinned = false;
        for (qsizetype i = 0; i < now.size(); ++i) {
            bytes += now[i].text.toUtf8().size();
            if (now[i].pinned) {
                ASSERT_FALSE(seenUnpinned) << "pinned entry after an unpinned one at step " << step;
            } else {
                if (seenUnpinned) {
                    ASSERT_GE(now[i - 1].date, now[i].date) << "unpinned entries out of date order at step " << step;
                }
                seenUnpinned = true;
            }
        }
        ASSERT_EQ(bytes, store->textBytes()) << step;
        ASSERT_LE(now.size(), 40);
    }
}

TEST_F(OperationsTest, NewlyPinnedEntriesFollowTheEarlierPins)
{
    makeStore();
    insertText("a", 30);
    insertText("b", 20);
    insertText("c", 10);
    store->togglePin(store->items()[1]); // b
    store->togglePin(store->items()[2]); // a
    EXPECT_EQ(texts(), (QStringList{"b", "a", "c"}));
    store->togglePin(store->items()[0]); // b unpinned: back among the others by date
    EXPECT_EQ(texts(), (QStringList{"a", "c", "b"}));
}
