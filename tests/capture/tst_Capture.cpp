// Capture of other programs' copies through the fake pasteboard.
#include "store/StoreFixture.h"

#include "fakes/FakeWorkspace.h"
#include "privacy/PlaceholderMap.h"
#include "capture/AutoActions.h"
#include "reader/DirectReading.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QtEndian>

#include <algorithm>

using namespace larkspan;
using namespace larkspan::test;

namespace {

using Item = Pasteboard::Item;

QByteArray pictureBytes(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

const QString kAwsKey = QStringLiteral("AKIA") + QStringLiteral("Z7").repeated(8);

// The system's answer on clipboard access, as a test sets it.
struct FixedAccess : ClipboardAccessCheck {
    ClipboardAccess value = ClipboardAccess::unrestricted;
    ClipboardAccess clipboardAccess() const override { return value; }
};

class CaptureTest : public StoreTest {
protected:
    ClipboardStore& start()
    {
        ClipboardStore& s = makeStore();
        monitor->setWorkspace(&workspace);
        monitor->setPictureDecoder(&decoder);
        return s;
    }
    // Another program copies; one poll (and a picture's reading on its worker thread).
    void copy(const QList<Item>& items)
    {
        pasteboard.simulateCopy(items);
        monitor->poll();
        EXPECT_TRUE(waitUntil([&] { return !monitor->isReadingPicture(); }));
    }
    void copyText(const QString& text) { copy({Item{{PasteboardType::plainText, text.toUtf8()}}}); }

    FakeWorkspace workspace;
    // Pictures of other types than PNG and BMP, decoded in this process here (the program has its
    // reader process do it).
    DirectReading::Decoder decoder;
};

} // namespace

TEST_F(CaptureTest, MarkedCopiesAreNeverRecordedAndTheNextCopyIs)
{
    start();
    for (const QString& marker : ClipboardMonitor::ignoredPasteboardTypes()) {
        SCOPED_TRACE(marker.toStdString());
        copy({Item{{PasteboardType::plainText, "hunter2"}, {marker, ""}}});
        copy({Item{{PasteboardType::plainText, "hunter2"}, {marker, "secret"}}});
        EXPECT_EQ(store->count(), 0);
    }
    // The KDE hint and the nspasteboard forms are among them.
    EXPECT_TRUE(ClipboardMonitor::ignoredPasteboardTypes().contains("x-kde-passwordManagerHint"));
    EXPECT_TRUE(ClipboardMonitor::ignoredPasteboardTypes().contains("application/x-nspasteboard-concealed-type"));
    copyText("plain words");
    EXPECT_EQ(texts(), QStringList{"plain words"});
    // A marker on a picture copy passes it over too.
    copy({Item{{PasteboardType::png, pictureBytes(4, 4)}, {"x-kde-passwordManagerHint", "secret"}}});
    EXPECT_EQ(store->count(), 1);
}

// A secret this program puts on the clipboard (an entry copied back, a text it copies that looks
// secret, a secret's text put there) goes with the concealed markers this program's own capture
// honours, so that other clipboard tools keep no copy of it; other texts go without. Its own capture
// neither records such a write again (not even when it takes it for another program's copy) nor
// loses the entry.
TEST_F(CaptureTest, SecretsThisProgramWritesCarryTheConcealedMarkersAndAreRecordedOnce)
{
    start();
    const Item& markers = Pasteboard::concealedMarkers();
    ASSERT_FALSE(markers.isEmpty());
    for (const auto& marker : markers)
        EXPECT_TRUE(ClipboardMonitor::ignoredPasteboardTypes().contains(marker.first)) << marker.first.toStdString();
    const auto concealed = [&] {
        const QList<Item> items = pasteboard.items();
        return items.size() == 1
               && std::all_of(markers.cbegin(), markers.cend(), [&](const auto& m) { return items[0].contains(m); });
    };
    const auto carriesNoMarker = [&] {
        return std::none_of(markers.cbegin(), markers.cend(),
                            [&](const auto& m) { return pasteboard.types().contains(m.first); });
    };

    copyText(kAwsKey);
    copyText("plain words");
    ASSERT_EQ(store->count(), 2);
    const ClipItem secret = store->items()[1];
    ASSERT_TRUE(secret.sensitiveReason());

    clock.advanceSeconds(1);
    ASSERT_TRUE(store->copy(secret));
    EXPECT_TRUE(concealed());
    EXPECT_EQ(pasteboard.string(), kAwsKey);
    EXPECT_EQ(pasteboard.data("x-kde-passwordManagerHint"), QByteArray("secret"));
    monitor->poll();
    EXPECT_EQ(store->count(), 2);
    EXPECT_EQ(store->items()[0].id, secret.id); // moved up as any entry copied back
    // Even a capture that took the write for another program's copy passes it over, and the
    // entry stays.
    store->setLastChangeCount(pasteboard.changeCount() - 1);
    monitor->poll();
    EXPECT_EQ(store->count(), 2);
    EXPECT_EQ(store->items()[0].id, secret.id);

    store->putText(kAwsKey, true);
    EXPECT_TRUE(concealed());

    // A text this program copies that looks secret: recorded once, as a secret, and concealed.
    const QString otherKey = QStringLiteral("AKIA") + QStringLiteral("Q3").repeated(8);
    clock.advanceSeconds(1);
    store->copyText(otherKey);
    EXPECT_TRUE(concealed());
    EXPECT_EQ(store->count(), 3);
    EXPECT_TRUE(store->items()[0].sensitiveReason());
    monitor->poll();
    EXPECT_EQ(store->count(), 3);

    // Everything else goes without markers.
    ASSERT_EQ(store->items()[2].text.toString(), QStringLiteral("plain words"));
    ASSERT_TRUE(store->copy(store->items()[2]));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("plain words"));
    EXPECT_TRUE(carriesNoMarker());
    store->copyText("more plain words");
    EXPECT_TRUE(carriesNoMarker());
    store->putText(kAwsKey);
    EXPECT_TRUE(carriesNoMarker());
}

TEST_F(CaptureTest, FrontApplicationIsTheSourceAndIgnoredApplicationsAreSkipped)
{
    start();
    workspace.setFront("org.gnome.TextEditor", "Text Editor");
    copyText("from the editor");
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->items()[0].sourceApp(), QStringLiteral("Text Editor"));
    EXPECT_EQ(store->items()[0].sourceBundleID(), QStringLiteral("org.gnome.TextEditor"));

    // The defaults hold the Linux password managers, by desktop-entry id and by WM_CLASS.
    for (const char* id : {"org.keepassxc.KeePassXC", "keepassxc", "bitwarden", "1password"}) {
        workspace.setFront(id, "Password manager");
        copyText(QStringLiteral("copied in ") + id);
    }
    EXPECT_EQ(store->count(), 1);

    // The user's own list, compared as identities (a desktop-file name matches its id).
    settings.setIgnoredApps({{"org.example.Vault.desktop", "Vault"}});
    workspace.setFront("org.example.Vault", "Vault");
    copyText("vaulted");
    workspace.setFront("keepassxc", "KeePassXC"); // no longer in the list
    copyText("now recorded");
    EXPECT_EQ(texts(), (QStringList{"now recorded", "from the editor"}));

    workspace.front.reset();
    copyText("no window in front");
    EXPECT_EQ(store->items()[0].sourceApp(), std::nullopt);
    EXPECT_EQ(store->items()[0].sourceBundleID(), std::nullopt);
}

TEST_F(CaptureTest, TheProgramThatCopiedIsTheSourceAndEitherBeingIgnoredSkipsTheCopy)
{
    start();
    workspace.setFront("org.gnome.TextEditor", "Text Editor");
    workspace.setOwner("org.mozilla.firefox", "Firefox");
    copyText("from the browser");
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->items()[0].sourceApp(), QStringLiteral("Firefox"));
    EXPECT_EQ(store->items()[0].sourceBundleID(), QStringLiteral("org.mozilla.firefox"));

    // A password manager copying while another window is in front, and the other way round.
    workspace.setOwner("org.keepassxc.KeePassXC", "KeePassXC");
    copyText("copied by the password manager");
    workspace.setOwner("org.mozilla.firefox", "Firefox");
    workspace.setFront("keepassxc", "KeePassXC");
    copyText("copied while the password manager is in front");
    EXPECT_EQ(texts(), QStringList{"from the browser"});

    // The owner cannot be told: the front application stands in.
    workspace.owner.reset();
    workspace.setFront("org.gnome.TextEditor", "Text Editor");
    copyText("owner unknown");
    EXPECT_EQ(store->items()[0].sourceBundleID(), QStringLiteral("org.gnome.TextEditor"));

    // This program's own window in front (its popover) or owning the clipboard names no source.
    RunningApp own;
    own.pid = QCoreApplication::applicationPid();
    own.bundleID = QStringLiteral("larkspan");
    own.name = QStringLiteral("Larkspan");
    workspace.front = own;
    copyText("owner unknown, the popover in front");
    EXPECT_EQ(store->items()[0].text, QStringLiteral("owner unknown, the popover in front"));
    EXPECT_EQ(store->items()[0].sourceApp(), std::nullopt);
    EXPECT_EQ(store->items()[0].sourceBundleID(), std::nullopt);
    workspace.owner = own;
    workspace.setFront("org.gnome.TextEditor", "Text Editor");
    copyText("owned by this program");
    EXPECT_EQ(store->items()[0].sourceBundleID(), QStringLiteral("org.gnome.TextEditor"));
}

// A recorded picture is announced with what its copy told: whether the program that made it is a
// screenshot tool (the one in front does not count), and whether its size was shown at the time.
TEST_F(CaptureTest, ARecordedPictureIsAnnouncedWithWhatItsCopyTold)
{
    start();
    QList<QPair<QString, PictureCopyFacts>> announced;
    QObject::connect(monitor.get(), &ClipboardMonitor::pictureCopied,
                     [&](const QString& hash, const PictureCopyFacts& facts) { announced << qMakePair(hash, facts); });
    workspace.screens = {QSize(1280, 800)};
    workspace.windows = {QSize(300, 200), QSize(302, 226)};
    workspace.setOwner("org.flameshot.Flameshot", "Flameshot");
    workspace.owner->screenshotTool = true;
    copy({Item{{PasteboardType::png, pictureBytes(40, 30)}}});
    copy({Item{{PasteboardType::png, pictureBytes(640, 400)}}}); // the screen at half its size
    workspace.owner.reset();
    workspace.setFront("org.flameshot.Flameshot", "Flameshot");
    workspace.front->screenshotTool = true;
    copy({Item{{PasteboardType::png, pictureBytes(604, 452)}}}); // a framed window at twice the scale
    copy({Item{{PasteboardType::png, pictureBytes(1280, 800)}}});
    ASSERT_EQ(store->count(), 4);
    ASSERT_EQ(announced.size(), 4);
    const PictureCopyFacts expected[] = {
        {true, false, false}, {true, false, false}, {false, false, true}, {false, true, false}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(announced[i].first, *store->items()[3 - i].imageHash()) << i;
        EXPECT_EQ(announced[i].second, expected[i]) << i;
    }
    // Copied again: merged into its entry, and announced with this copy's facts.
    workspace.screens.clear();
    copy({Item{{PasteboardType::png, pictureBytes(1280, 800)}}});
    EXPECT_EQ(store->count(), 4);
    ASSERT_EQ(announced.size(), 5);
    EXPECT_EQ(announced[4].second, PictureCopyFacts());
}

// A pasteboard that names each copy's source as it reads it: that source counts, not what the
// desktop says when the copy is taken (by then another program may hold the clipboard).
TEST_F(CaptureTest, TheSourceTheClipboardNamedWithTheCopyIsTakenAsItIs)
{
    start();
    workspace.setOwner("org.mozilla.firefox", "Firefox");
    workspace.setFront("org.gnome.TextEditor", "Text Editor");
    const auto app = [](const char* id, const char* name) {
        RunningApp named;
        named.pid = 4444;
        named.bundleID = QString::fromLatin1(id);
        named.name = QString::fromLatin1(name);
        return named;
    };
    pasteboard.source = Pasteboard::CopySource{app("org.kde.kate", "Kate"), app("org.kde.konsole", "Konsole")};
    copyText("named with the copy");
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->items()[0].sourceApp(), QStringLiteral("Kate"));
    EXPECT_EQ(store->items()[0].sourceBundleID(), QStringLiteral("org.kde.kate"));

    // Either named application ignored passes the copy over; an owner not known leaves the front.
    pasteboard.source = Pasteboard::CopySource{app("org.kde.kate", "Kate"), app("keepassxc", "KeePassXC")};
    copyText("the password manager in front");
    pasteboard.source = Pasteboard::CopySource{std::nullopt, app("org.kde.konsole", "Konsole")};
    copyText("owner not known");
    EXPECT_EQ(texts(), (QStringList{"owner not known", "named with the copy"}));
    EXPECT_EQ(store->items()[0].sourceApp(), QStringLiteral("Konsole"));
}

TEST_F(CaptureTest, FileCopiesBecomeOneEntryWithTheirNames)
{
    start();
    copy({Item{{PasteboardType::fileURLs, "file:///home/u/a.txt\r\nfile:///home/u/b%20c.txt\r\n"},
               {PasteboardType::plainText, "/home/u/a.txt\n/home/u/b c.txt"}}});
    ASSERT_EQ(store->count(), 1);
    const ClipItem& item = store->items()[0];
    EXPECT_EQ(item.text, QStringLiteral("a.txt, b c.txt"));
    EXPECT_EQ(item.fileURLs(), (QStringList{"/home/u/a.txt", "/home/u/b c.txt"}));
    EXPECT_FALSE(item.fromOtherDevice);
    // Remote links are no files: the text is recorded.
    copy({Item{{PasteboardType::fileURLs, "https://example.org/x"}, {PasteboardType::plainText, "link text"}}});
    EXPECT_EQ(store->items()[0].text, QStringLiteral("link text"));
    EXPECT_EQ(store->items()[0].fileURLs(), std::nullopt);
}

TEST_F(CaptureTest, BlankAndOverlongTexts)
{
    start();
    const QByteArray png = pictureBytes(30, 10);
    copy({Item{{PasteboardType::plainText, " \n\t "}, {PasteboardType::png, png}}});
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->items()[0].text, QString::fromUtf8("Image 30\u00d710"));

    const QString longest = QString(ClipboardMonitor::kLongestCapturedText, u'x');
    copy({Item{{PasteboardType::plainText, (longest + u'y').toUtf8()}, {PasteboardType::png, pictureBytes(31, 10)}}});
    EXPECT_EQ(store->count(), 1); // neither the text nor the picture
    // Characters as users see them: 500,000 letters with a combining accent each are recorded.
    QString accented;
    for (int i = 0; i < ClipboardMonitor::kLongestCapturedText; ++i)
        accented += QStringLiteral("e\u0301");
    copyText(accented);
    EXPECT_EQ(store->count(), 2);
}

TEST_F(CaptureTest, CleanUpRewritesThePasteboardOnceAndDropsRichText)
{
    start();
    settings.setTrimOnCopy(true);
    settings.setKeepFormatting(true);
    const qint64 writesBefore = pasteboard.writes;
    copy({Item{{PasteboardType::plainText, "  hello \n"}, {PasteboardType::rtf, "{\\rtf1 hello}"}}});
    EXPECT_EQ(texts(), QStringList{"hello"});
    EXPECT_EQ(store->items()[0].richFile(), std::nullopt);
    EXPECT_EQ(pasteboard.items(), (QList<Item>{Item{{PasteboardType::plainText, "hello"}}}));
    EXPECT_GT(pasteboard.writes, writesBefore);
    monitor->poll(); // the rewrite is not a new copy
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());

    settings.setTrimOnCopy(false);
    settings.setStripTrackingOnCopy(true);
    copyText("https://example.org/page?id=7&utm_source=news");
    EXPECT_EQ(store->items()[0].text, QStringLiteral("https://example.org/page?id=7"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("https://example.org/page?id=7"));

    settings.setStripInvisibleOnCopy(true);
    copyText(QStringLiteral("zero\u200bwidth"));
    EXPECT_EQ(store->items()[0].text, QStringLiteral("zerowidth"));
}

TEST_F(CaptureTest, SecretLookingTextsAreLeftAsCopiedAndNotAnnounced)
{
    start();
    settings.setTrimOnCopy(true);
    settings.setStripInvisibleOnCopy(true);
    settings.setStripTrackingOnCopy(true);
    QStringList announced;
    QObject::connect(monitor.get(), &ClipboardMonitor::textCaptured, monitor.get(),
                     [&](const QString& t) { announced << t; });
    const QString copied = QStringLiteral("  ") + kAwsKey + QStringLiteral("  ");
    const qint64 writes = pasteboard.writes;
    copyText(copied);
    EXPECT_EQ(pasteboard.writes, writes); // left on the pasteboard as copied
    EXPECT_TRUE(announced.isEmpty());
    copyText(" plain ");
    EXPECT_EQ(announced, QStringList{"plain"});
}

TEST_F(CaptureTest, PlaceholdersInACopiedTextAreReported)
{
    start();
    PlaceholderMap placeholders(PlaceholderMap::defaultLifetime, clock);
    const QString placeholder = placeholders.placeholder("ana@example.org", FindingKind::email);
    // Without the placeholder map nothing can be turned back, so nothing is reported.
    QStringList unheard;
    QObject::connect(monitor.get(), &ClipboardMonitor::placeholdersCopied, monitor.get(),
                     [&](const QString& t) { unheard << t; });
    copyText(QStringLiteral("first ") + placeholder);
    EXPECT_TRUE(unheard.isEmpty());
    monitor->setPlaceholders(&placeholders);

    QStringList reported;
    QStringList sources;
    QObject::connect(monitor.get(), &ClipboardMonitor::placeholdersCopied, monitor.get(),
                     [&](const QString& t, const std::optional<QString>& source) {
                         reported << t;
                         sources << source.value_or("none");
                     });
    workspace.setOwner("com.openai.chat", "ChatGPT");
    copyText(QStringLiteral("write to ") + placeholder);
    EXPECT_EQ(reported, QStringList{QStringLiteral("write to ") + placeholder});
    EXPECT_EQ(sources, QStringList{"com.openai.chat"});
    copyText("no placeholder");
    EXPECT_EQ(reported.size(), 1);
}

TEST_F(CaptureTest, RichTextFollowsTheSettingAndItsLimit)
{
    start();
    settings.setKeepFormatting(false);
    copy({Item{{PasteboardType::plainText, "styled"}, {PasteboardType::html, "<b>styled</b>"}}});
    EXPECT_EQ(store->items()[0].richFile(), std::nullopt);

    settings.setKeepFormatting(true);
    const QByteArray bigRtf = "{\\rtf1 " + QByteArray(ClipboardMonitor::kLargestRichText, 'a') + "}";
    struct Case {
        const char* name;
        Item item;
        const char* ext; // nullptr: no rich file
    } cases[] = {
        {"rtf first",
         Item{{PasteboardType::plainText, "one"},
              {PasteboardType::html, "<i>one</i>"},
              {PasteboardType::rtf, "{\\rtf1 one}"}},
         ".rtf"},
        {"html when the rtf is too large",
         Item{{PasteboardType::plainText, "two"}, {PasteboardType::rtf, bigRtf}, {PasteboardType::html, "<i>two</i>"}},
         ".html"},
        {"none when both are too large", Item{{PasteboardType::plainText, "three"}, {PasteboardType::rtf, bigRtf}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy({c.item});
        const auto rich = store->items()[0].richFile();
        if (c.ext) {
            ASSERT_TRUE(rich.has_value());
            EXPECT_TRUE(rich->endsWith(QLatin1String(c.ext)));
        } else {
            EXPECT_EQ(rich, std::nullopt);
        }
    }
}

TEST_F(CaptureTest, PicturesOfOtherTypesAreStoredAsPNGAndHugeDeclaredSizesAreRefused)
{
    start();
    copy({Item{{PasteboardType::tiff, pictureBytes(12, 8, "TIFF")}}});
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->items()[0].text, QString::fromUtf8("Image 12\u00d78"));
    const QByteArray stored = readFile(imagePath(*store->items()[0].imageHash() + ".png"));
    EXPECT_TRUE(stored.startsWith("\x89PNG"));

    copy({Item{{"image/bmp", pictureBytes(9, 9, "BMP")}}});
    EXPECT_EQ(store->items()[0].text, QString::fromUtf8("Image 9\u00d79"));

    // Headers declaring 100000 x 100000 pixels over a few bytes of data are never decoded.
    QByteArray bmp = pictureBytes(2, 2, "BMP");
    const qint32 side = 100000;
    memcpy(bmp.data() + 18, &side, 4);
    memcpy(bmp.data() + 22, &side, 4);
    copy({Item{{"image/bmp", bmp}}});
    EXPECT_EQ(store->count(), 2);
    QByteArray tiff = pictureBytes(2, 2, "TIFF"); // little-endian: width and height are the first tags
    ASSERT_TRUE(tiff.startsWith("II*"));
    // Read through data(): with constData() GCC sees the shared empty array and warns of bounds.
    const quint32 offset = qFromLittleEndian<quint32>(tiff.data() + 4);
    const quint16 tags = qFromLittleEndian<quint16>(tiff.data() + offset);
    for (quint16 t = 0; t < tags; ++t) {
        char* entry = tiff.data() + offset + 2 + 12 * t;
        const quint16 tag = qFromLittleEndian<quint16>(entry);
        const quint16 type = qFromLittleEndian<quint16>(entry + 2);
        if (tag == 256 || tag == 257) {
            if (type == 3)
                qToLittleEndian<quint16>(60000, entry + 8);
            else
                qToLittleEndian<quint32>(60000, entry + 8);
        }
    }
    copy({Item{{PasteboardType::tiff, tiff}}});
    EXPECT_EQ(store->count(), 2);
    EXPECT_EQ(lastEvent(), QStringLiteral("a picture with too many pixels was not saved"));

    // Colours and sounds alone give nothing.
    copy({Item{{"application/x-color", "\x01\x02"}, {"audio/ogg", "OggS"}}});
    EXPECT_EQ(store->count(), 2);
}

// Only PNG and BMP are decoded in the program, by content, whatever type the copy names: any other
// picture goes to the picture decoder (the reader process), and one it fails on (its process
// crashed) is not recorded and leaves capture going.
TEST_F(CaptureTest, PicturesOtherThanPngAndBmpAreDecodedByTheDecoderOnly)
{
    struct Decoder : PictureDecoder {
        int asked = 0;
        bool fail = false;
        Prepared prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes, int side) override
        {
            ++asked;
            if (fail)
                throw Error(QStringLiteral("The reader stopped while reading it."));
            return DirectReading::prepare(bytes, maxPixels, maxPngBytes, side);
        }
    } counting;
    start();
    monitor->setPictureDecoder(&counting);
    copy({Item{{PasteboardType::png, pictureBytes(7, 5)}}});
    copy({Item{{"image/bmp", pictureBytes(6, 5, "BMP")}}});
    EXPECT_EQ(counting.asked, 0);
    EXPECT_EQ(store->count(), 2);
    // TIFF bytes, also when offered as PNG.
    copy({Item{{PasteboardType::tiff, pictureBytes(5, 5, "TIFF")}}});
    copy({Item{{PasteboardType::png, pictureBytes(4, 5, "TIFF")}}});
    EXPECT_EQ(counting.asked, 2);
    ASSERT_EQ(store->count(), 4);
    EXPECT_EQ(store->items()[0].text, QString::fromUtf8("Image 4\u00d75"));
    EXPECT_TRUE(readFile(imagePath(*store->items()[0].imageHash() + ".png")).startsWith("\x89PNG"));

    counting.fail = true;
    copy({Item{{PasteboardType::tiff, pictureBytes(3, 5, "TIFF")}}});
    EXPECT_EQ(store->count(), 4);
    EXPECT_EQ(lastEvent(), QStringLiteral("a copied picture could not be read"));
    copyText(QStringLiteral("still recording"));
    EXPECT_EQ(store->items()[0].text, QStringLiteral("still recording"));

    // Without a decoder, such a picture is not recorded at all.
    monitor->setPictureDecoder(nullptr);
    copy({Item{{PasteboardType::tiff, pictureBytes(2, 5, "TIFF")}}});
    EXPECT_EQ(store->count(), 5);
}

// A large picture took over a second to decode and convert on the main thread, at every copy: it is
// read on a worker thread, one at a time, and only a picture that is still the newest copy when it
// is done becomes an entry.
TEST_F(CaptureTest, PicturesAreReadOffTheMainThreadAndOnlyTheNewestCopyCounts)
{
    start();
    pasteboard.simulateCopy({Item{{PasteboardType::tiff, pictureBytes(640, 480, "TIFF")}}});
    monitor->poll();
    EXPECT_TRUE(monitor->isReadingPicture());
    EXPECT_EQ(store->count(), 0); // the poll returned before the picture was read
    ASSERT_TRUE(waitUntil([&] { return store->count() == 1; }));
    EXPECT_EQ(store->items()[0].text, QString::fromUtf8("Image 640\u00d7480"));
    EXPECT_FALSE(monitor->isReadingPicture());

    // A text copied while a picture is read: the picture is not recorded after (above) it. (On a
    // loaded machine the worker may be done before the poll has returned: the picture is then
    // recorded at once, as the newest copy it still was, and the case is tried again.)
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 20) << "every picture was read before its poll returned";
        const int before = store->count();
        pasteboard.simulateCopy({Item{{PasteboardType::tiff, pictureBytes(320, 200 + tries, "TIFF")}}});
        monitor->poll();
        const bool reading = monitor->isReadingPicture();
        const QString text = QStringLiteral("copied after the picture %1").arg(tries);
        copyText(text);
        EXPECT_EQ(store->items()[0].text, text);
        EXPECT_EQ(store->count(), before + (reading ? 1 : 2));
        if (reading)
            break;
    }

    // Pictures copied while one is read: only the newest of them is read next.
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 20) << "every picture was read before its poll returned";
        const int before = store->count();
        pasteboard.simulateCopy({Item{{PasteboardType::tiff, pictureBytes(100, 100 + tries, "TIFF")}}});
        monitor->poll();
        const bool reading = monitor->isReadingPicture();
        pasteboard.simulateCopy({Item{{PasteboardType::tiff, pictureBytes(101, 100 + tries, "TIFF")}}});
        monitor->poll();
        pasteboard.simulateCopy({Item{{PasteboardType::png, pictureBytes(102, 100 + tries)}}});
        monitor->poll();
        ASSERT_TRUE(waitUntil([&] { return !monitor->isReadingPicture(); }));
        EXPECT_EQ(store->items()[0].text, QString::fromUtf8("Image 102\u00d7%1").arg(100 + tries));
        if (reading) {
            EXPECT_EQ(store->count(), before + 1);
            break;
        }
    }
}

TEST_F(CaptureTest, PausedCopiesAndOwnWritesAreNeverRecorded)
{
    start();
    store->pause(10.0, clock.now());
    copyText("during the pause");
    clock.advance(std::chrono::seconds(11));
    monitor->poll();
    EXPECT_EQ(store->count(), 0);
    EXPECT_FALSE(store->isPaused());

    copyText("first");
    store->copyText("written by us");
    monitor->poll();
    ClipItem first = store->items().last();
    clock.advance(std::chrono::seconds(1));
    store->copy(first);
    monitor->poll();
    EXPECT_EQ(texts(), (QStringList{"first", "written by us"}));
}

TEST_F(CaptureTest, SnapshotAndRestoreRoundTrip)
{
    start();
    const QList<Item> content{Item{{PasteboardType::plainText, "a"}, {PasteboardType::html, "<b>a</b>"}},
                              Item{{PasteboardType::png, pictureBytes(3, 3)}}};
    pasteboard.simulateCopy(content);
    monitor->poll();
    const int count = store->count();
    const ClipboardMonitor::Snapshot snapshot = monitor->snapshotPasteboard();
    EXPECT_EQ(snapshot, content);
    store->copyText("snippet text");
    monitor->restorePasteboard(snapshot);
    EXPECT_EQ(pasteboard.items(), content);
    monitor->poll();
    EXPECT_EQ(store->count(), count + 1); // the snippet text only, not the restored content

    monitor->restorePasteboard({});
    EXPECT_TRUE(pasteboard.items().isEmpty());
    monitor->poll();
    EXPECT_EQ(store->count(), count + 1);
}

TEST_F(CaptureTest, AccessStateIsPublishedAndDeniedAccessReadsNothing)
{
    start();
    int published = 0;
    QObject::connect(monitor.get(), &ClipboardMonitor::clipboardAccessChanged, monitor.get(), [&] { ++published; });
    monitor->poll();
    EXPECT_EQ(monitor->clipboardAccess(), ClipboardAccess::unrestricted);
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(ClipboardAccessInfo::settingsURL().isEmpty());

    FixedAccess access;
    access.value = ClipboardAccess::denied;
    monitor->setAccessCheck(&access);
    copyText("not read");
    monitor->poll();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(store->count(), 0);
    EXPECT_TRUE(monitor->snapshotPasteboard().isEmpty());
    access.value = ClipboardAccess::unrestricted;
    monitor->poll();
    EXPECT_EQ(store->count(), 0); // that copy was looked at already
    EXPECT_EQ(published, 2);
}

TEST_F(CaptureTest, ChangeNoticesRunThePollAtOnce)
{
    makeStore(false, /*polling=*/true);
    pasteboard.simulateCopyText("one");
    pasteboard.simulateCopyText("two"); // both before the event loop runs: read once, the latest
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(), QStringList{"two"});
    pasteboard.simulateCopyText("three");
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(), (QStringList{"three", "two"}));
    // An own write inside our code is not captured by its notice.
    store->copyText("ours");
    QCoreApplication::processEvents();
    EXPECT_EQ(store->count(), 3);
    monitor.reset();
    pasteboard.simulateCopyText("after the monitor"); // the listener went with the monitor
}

TEST_F(CaptureTest, OwnerExitOffersTheLastEntryAgainButNeverASecretOrAMarkedCopy)
{
    start();
    settings.setKeepFormatting(true);
    copy({Item{{PasteboardType::plainText, "kept"}, {PasteboardType::html, "<b>kept</b>"}}});
    copy({}); // the program that held it exited
    EXPECT_EQ(pasteboard.string(), QStringLiteral("kept"));
    EXPECT_EQ(pasteboard.data(PasteboardType::html), QByteArray("<b>kept</b>"));
    monitor->poll();
    EXPECT_EQ(store->count(), 1);

    // A picture comes back as its PNG.
    const QByteArray png = pictureBytes(5, 5);
    copy({Item{{PasteboardType::png, png}}});
    copy({});
    EXPECT_EQ(pasteboard.data(PasteboardType::png), png);

    // A secret entry (kept as a secret) is not offered again.
    settings.setSensitiveMode(SensitiveMode::keep);
    copyText(kAwsKey);
    ASSERT_TRUE(store->items()[0].sensitiveReason().has_value());
    copy({});
    EXPECT_TRUE(pasteboard.items().isEmpty());

    // Nor is an earlier entry after a marked copy went away.
    copyText("plain again");
    copy({Item{{PasteboardType::plainText, "pw"}, {"x-kde-passwordManagerHint", "secret"}}});
    copy({});
    EXPECT_TRUE(pasteboard.items().isEmpty());

    // Files come back as files.
    copy({Item{{PasteboardType::fileURLs, "file:///tmp/x.txt"}}});
    copy({});
    EXPECT_EQ(pasteboard.filePaths(), QStringList{"/tmp/x.txt"});
}

TEST_F(CaptureTest, OwnWritesAndClearsAreNeverUndoneByTheOfferAgain)
{
    start();
    copyText("kept");
    // Clear Clipboard: the clipboard stays empty, also when the server reports the change late
    // (a second notice while it is empty).
    store->clearPasteboard();
    monitor->poll();
    EXPECT_TRUE(pasteboard.items().isEmpty());
    copy({});
    EXPECT_TRUE(pasteboard.items().isEmpty());
    EXPECT_EQ(store->count(), 1);

    // A restored snapshot or a text put by the program replaces the copying program's content
    // too: when the clipboard empties afterwards, the old entry is not put back.
    copyText("second");
    store->putText("ours");
    copy({});
    EXPECT_TRUE(pasteboard.items().isEmpty());
    copyText("third");
    monitor->restorePasteboard({});
    copy({});
    EXPECT_TRUE(pasteboard.items().isEmpty());
    EXPECT_EQ(texts(), (QStringList{"third", "second", "kept"}));
}

TEST_F(CaptureTest, PauseStates)
{
    makeStore();
    store->pause(0, clock.now());
    EXPECT_TRUE(store->isPaused());
    EXPECT_FALSE(store->pausedUntil());

    store->pause(300, clock.now());
    EXPECT_EQ(store->pausedUntil(), clock.now().addSecs(300));
    store->setIsPaused(false);
    EXPECT_FALSE(store->pausedUntil());
    clock.advanceSeconds(400);
    EXPECT_FALSE(store->isPaused()); // the cancelled resume task did nothing

    store->pause(300, clock.now());
    clock.advanceSeconds(299);
    EXPECT_TRUE(store->isPaused());
    clock.advanceSeconds(1);
    EXPECT_FALSE(store->isPaused());
    EXPECT_FALSE(store->pausedUntil());
}

TEST_F(CaptureTest, PollNotesChangesWhilePausedAndExpiresDuePause)
{
    makeStore();
    store->pause(10, clock.now());
    pasteboard.simulateCopyText("during pause");
    monitor->poll();
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
    EXPECT_TRUE(store->isPaused());
    store->setIsPaused(true);
    clock.setNow(clock.now().addSecs(11)); // the resume task did not run; the next change ends it
    pasteboard.simulateCopyText("after");
    monitor->poll();
    EXPECT_FALSE(store->isPaused());
}

TEST_F(CaptureTest, StoreDoesNotCaptureWhatWasThereBefore)
{
    pasteboard.simulateCopyText("before");
    makeStore();
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
    monitor->poll();
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(CaptureTest, ThePollTimerExpiresEntriesOnlyWhenPolling)
{
    const QString secret = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    settings.setSensitiveMode(SensitiveMode::expire);
    for (bool polling : {false, true}) {
        QFile::remove(historyPath());
        makeStore(false, polling);
        store->copyText(secret);
        clock.advanceSeconds(120.5);
        EXPECT_EQ(store->items().isEmpty(), polling);
    }
}

// The store shows recording's state under its own names; the capture keeps it.
TEST_F(CaptureTest, TheStorePassesRecordingThroughToItsCapture)
{
    makeStore();
    EXPECT_EQ(store->capture(), monitor.get());
    int pausedChanges = 0, endChanges = 0;
    QObject::connect(store.get(), &ClipboardStore::isPausedChanged, store.get(), [&] { ++pausedChanges; });
    QObject::connect(store.get(), &ClipboardStore::pausedUntilChanged, store.get(), [&] { ++endChanges; });

    monitor->pause(60, clock.now());
    EXPECT_TRUE(store->isPaused());
    EXPECT_EQ(store->pausedUntil(), clock.now().addSecs(60));
    EXPECT_EQ(store->property("isPaused"), QVariant(true));
    EXPECT_EQ(pausedChanges, 1);
    EXPECT_EQ(endChanges, 1);
    store->setIsPaused(false);
    EXPECT_FALSE(monitor->isPaused());
    EXPECT_FALSE(monitor->pausedUntil());
    EXPECT_EQ(pausedChanges, 2);
    EXPECT_EQ(endChanges, 2);
    store->setLastChangeCount(pasteboard.changeCount() + 5);
    EXPECT_EQ(monitor->lastChangeCount(), pasteboard.changeCount() + 5);

    // Without a capture nothing is recorded, so nothing is paused and no change was seen; the
    // store's own writes still reach the pasteboard.
    store->pause(std::nullopt, clock.now());
    ASSERT_TRUE(store->isPaused());
    monitor.reset();
    EXPECT_EQ(store->capture(), nullptr);
    EXPECT_FALSE(store->isPaused());
    EXPECT_EQ(pausedChanges, 4);
    store->pause(30, clock.now());
    EXPECT_FALSE(store->isPaused());
    EXPECT_FALSE(store->pausedUntil());
    EXPECT_EQ(store->lastChangeCount(), -1);
    store->copyText("still written");
    EXPECT_EQ(pasteboard.string(), QStringLiteral("still written"));
}

// Each copy is classified once, by the capture; the entry keeps the verdict and the capture
// announces the entry with its text.
TEST_F(CaptureTest, TheVerdictOnACopyIsRecordedWithItsEntry)
{
    start();
    settings.setSensitiveMode(SensitiveMode::keep);
    settings.setTrimOnCopy(true);
    settings.setStripInvisibleOnCopy(true);
    QList<QPair<QString, std::optional<QUuid>>> announced;
    QObject::connect(monitor.get(), &ClipboardMonitor::textCaptured, monitor.get(),
                     [&](const QString& text, const std::optional<QUuid>& entry) {
                         announced.append({text, entry});
                     });

    // Digits from an editor are a plain text; from a messenger, a one-time code. Either is
    // cleaned first (the code is a secret only because of its source) and announced.
    workspace.setOwner(QStringLiteral("org.kde.kate"), QStringLiteral("Kate"));
    copyText(QStringLiteral(" 482913 "));
    workspace.setOwner(QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"));
    copyText(QStringLiteral(" 771204 "));
    ASSERT_EQ(store->count(), 2);
    EXPECT_EQ(texts(), (QStringList{"771204", "482913"}));
    EXPECT_EQ(store->items()[0].sensitiveReason(), QStringLiteral("One-time code"));
    EXPECT_FALSE(store->items()[1].sensitiveReason());
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[0], qMakePair(QStringLiteral("482913"), std::optional<QUuid>(store->items()[1].id)));
    EXPECT_EQ(announced[1], qMakePair(QStringLiteral("771204"), std::optional<QUuid>(store->items()[0].id)));

    // A key hidden by an invisible character: the cleaned text shows it, and that is recorded.
    const QString key = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    workspace.setOwner(QStringLiteral("org.kde.kate"), QStringLiteral("Kate"));
    copyText(key.left(10) + QChar(0x200B) + key.mid(10));
    EXPECT_EQ(store->items()[0].text, key);
    EXPECT_TRUE(store->items()[0].sensitiveReason());
    ASSERT_EQ(announced.size(), 3);
    EXPECT_EQ(announced[2].second, std::optional<QUuid>(store->items()[0].id));

    // A code the secret setting leaves out is recorded nowhere and announced to no one.
    settings.setSensitiveMode(SensitiveMode::skip);
    workspace.setOwner(QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"));
    copyText(QStringLiteral("552211"));
    EXPECT_EQ(store->count(), 3);
    EXPECT_EQ(announced.size(), 3);
}

TEST(AutoActionsTest, StepsApplyInOrderAndOnlyWhenOn)
{
    ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    AppSettings s(defaults, {});
    s.setTrimOnCopy(false);
    s.setStripTrackingOnCopy(false);
    s.setStripInvisibleOnCopy(false);
    const QString messy = QStringLiteral(" https://example.org/?utm_medium=x\u200b ");
    EXPECT_EQ(AutoActions::apply(messy, s), messy);
    s.setTrimOnCopy(true);
    s.setStripTrackingOnCopy(true);
    s.setStripInvisibleOnCopy(true);
    // Trimming first lets the link be seen; the invisible character is removed last.
    EXPECT_EQ(AutoActions::apply(QStringLiteral(" https://example.org/a?utm_medium=x "), s),
              QStringLiteral("https://example.org/a"));
    EXPECT_EQ(AutoActions::apply(QStringLiteral("a\u200bb"), s), QStringLiteral("ab"));
}
