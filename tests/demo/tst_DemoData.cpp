/*
 * Checks the demonstration's data from raw switch values to saved entries and drawn pictures. The
 * switch tests feed raw values to the DemoData parsers, each with a fresh EventLog, and compare
 * both the result and the number of refusals logged. The data tests pass a fixed time so that ages
 * can be compared to the second. The store tests use DemoTest to seed a store, then reload its
 * folder to show that what is in memory is also on disk. The picture tests decode the PNG bytes
 * and judge size and pixels.
 */
#include "DemoFixture.h"

#include "support/EventLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Keeps an absent value (nullptr, so nullopt) apart from one that is present but empty, which the
// parsers may treat differently.
std::optional<QByteArray> value(const char* text)
{
    return text ? std::optional<QByteArray>(QByteArray(text)) : std::nullopt;
}

} // namespace

// "01" and "1 " would pass a numeric or trimmed comparison, so they show that the bytes must equal
// "1" exactly.
TEST(DemoSwitchTest, OnlyTheExactOneTurnsASwitchOn)
{
    const QList<std::pair<const char*, bool>> cases = {
        {"1", true}, {nullptr, false}, {"", false}, {"true", false}, {"yes", false}, {"01", false}, {"1 ", false},
    };
    for (const auto& [raw, on] : cases)
        EXPECT_EQ(DemoData::switchedOn(value(raw)), on) << (raw ? raw : "(absent)");
}

TEST(DemoSwitchTest, EntryCountIsBoundedAndRefusalsAreLogged)
{
    struct Case {
        const char* raw;
        qint64 count;
        bool refused;
    };
    // Absent, empty, zero and small negative values mean no entries and are not logged. The limit
    // of 200000 is inclusive, and one more is refused outright instead of being cut down to it.
    // "-5" is silently 0, but the negative number too long for qint64 is logged as unreadable.
    const QList<Case> cases = {
        {nullptr, 0, false},       {"", 0, false},
        {"0", 0, false},           {"-5", 0, false},
        {"3", 3, false},           {"+7", 7, false},
        {"200000", 200000, false}, {"200001", 0, true},
        {"abc", 0, true},          {" 3", 0, true},
        {"3.5", 0, true},          {"99999999999999999999", 0, true},
        {"1e3", 0, true},          {"-99999999999999999999", 0, true},
    };
    for (const Case& c : cases) {
        // A new log for each case, so its size is the refusals of that case alone: 0 or 1.
        EventLog log(std::nullopt);
        EXPECT_EQ(DemoData::bulkCount(value(c.raw), &log), c.count) << (c.raw ? c.raw : "(absent)");
        EXPECT_EQ(log.recent(10).size(), c.refused ? 1 : 0) << (c.raw ? c.raw : "(absent)");
    }
}

TEST(DemoSwitchTest, StressSecondsAreBoundedAndRefusalsAreLogged)
{
    struct Case {
        const char* raw;
        double seconds;
        bool refused;
    };
    // Both ends, 0 and 3600, are accepted. A refused value falls back to 60, the same as an absent
    // one, so only the log tells the two apart. Empty text is a refusal here, although the entry
    // count takes it as a quiet zero.
    const QList<Case> cases = {
        {nullptr, 60, false}, {"1.5", 1.5, false}, {"0", 0, false},   {"3600", 3600, false},
        {"3600.5", 60, true}, {"inf", 60, true},   {"nan", 60, true}, {"-1", 60, true},
        {"abc", 60, true},    {"", 60, true},      {"1e9", 60, true},
    };
    for (const Case& c : cases) {
        EventLog log(std::nullopt);
        EXPECT_EQ(DemoData::stressSeconds(value(c.raw), &log), c.seconds) << (c.raw ? c.raw : "(absent)");
        EXPECT_EQ(log.recent(10).size(), c.refused ? 1 : 0) << (c.raw ? c.raw : "(absent)");
    }
}

TEST(DemoSwitchTest, FileCopiesKeepExistingAbsolutePathsWithinBoundsAndLogRefusals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    // Two files more than one copy may hold, so that joining the whole list goes over the limit.
    for (int i = 0; i < DemoData::kMostFilesPerCopy + 2; ++i) {
        files << dir.filePath(QStringLiteral("file %1.txt").arg(i));
        QFile file(files.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString a = files[0], b = files[1], missing = dir.filePath(QStringLiteral("missing.txt"));
    struct Case {
        QString raw;
        QList<QStringList> copies;
        int refusals;
    };
    // One copy over the limit, with the same file repeated: duplicates are kept, so the expected
    // list holds that file kMostFileCopies times.
    QStringList tooMany;
    for (int i = 0; i < DemoData::kMostFileCopies + 1; ++i)
        tooMany << a;
    // A colon separates files within a copy and a semicolon separates copies, so "a:b;b" gives {a,
    // b} and {b}. A bad path drops out alone, and a copy left without files disappears. Empty
    // pieces are skipped without a log entry. Going over a limit logs once, even with two files
    // too many. The last value is one character longer than kMostFilesValue and is refused whole.
    const QList<Case> cases = {
        {QString(), {}, 0},
        {a, {{a}}, 0},
        {a + QLatin1Char(':') + b + QLatin1Char(';') + b, {{a, b}, {b}}, 0},
        // A folder is copied as a file is; the path is cleaned.
        {dir.path() + QStringLiteral("/./"), {{dir.path()}}, 0},
        {QStringLiteral("relative.txt:") + a, {{a}}, 1},
        {missing + QLatin1Char(';') + b, {{b}}, 1},
        {missing, {}, 1},
        {QStringLiteral(";;:") + a + QStringLiteral("::;"), {{a}}, 0},
        {tooMany.join(QLatin1Char(';')), QList<QStringList>(DemoData::kMostFileCopies, QStringList{a}), 1},
        {files.join(QLatin1Char(':')), {files.mid(0, DemoData::kMostFilesPerCopy)}, 1},
        {QLatin1Char('/') + QString(DemoData::kMostFilesValue, QLatin1Char('x')), {}, 1},
    };
    for (const Case& c : cases) {
        EventLog log(std::nullopt);
        // A null QString stands for an absent value; the other rows are passed on as bytes.
        const std::optional<QByteArray> raw =
            c.raw.isNull() ? std::nullopt : std::optional<QByteArray>(c.raw.toLocal8Bit());
        EXPECT_EQ(DemoData::fileCopies(raw, &log), c.copies) << c.raw.left(200).toStdString();
        EXPECT_EQ(log.recent(10).size(), c.refusals) << c.raw.left(200).toStdString();
    }
}

TEST(DemoDataTest, SampleEntriesInTheirOrderWithAgesKindsAndMarks)
{
    // A fixed time in UTC keeps the expected ages independent of the machine's clock and time
    // zone.
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    const QList<ClipItem> items = DemoData::items(now);
    struct Row {
        QString app;
        qint64 age;
        bool pinned;
        std::optional<QString> collection;
        ClipKind kind;
    };
    const QList<Row> rows = {
        {QStringLiteral("Safari"), 120, false, std::nullopt, ClipKind::link},
        {QStringLiteral("Messages"), 360, false, std::nullopt, ClipKind::text},
        {QStringLiteral("Terminal"), 840, false, std::nullopt, ClipKind::secret},
        {QStringLiteral("Figma"), 1260, false, std::nullopt, ClipKind::text},
        {QStringLiteral("Xcode"), 1920, true, QStringLiteral("Work"), ClipKind::code},
        {QStringLiteral("Mail"), 3300, true, QStringLiteral("Replies"), ClipKind::text},
        {QStringLiteral("Notes"), 10800, false, std::nullopt, ClipKind::text},
        {QStringLiteral("Mail"), 14400, false, std::nullopt, ClipKind::text},
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(items.size(), rows.size());
    QSet<QUuid> ids;
    for (int i = 0; i < rows.size(); ++i) {
        const ClipItem& item = items.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(item.sourceApp(), rows[i].app);
        // Counted from the entry to now, so a positive number means the entry lies in the past:
        // the first one is two minutes old.
        EXPECT_EQ(item.date.secsTo(now), rows[i].age);
        EXPECT_EQ(item.pinned, rows[i].pinned);
        EXPECT_EQ(item.collection(), rows[i].collection);
        EXPECT_EQ(item.kind(), rows[i].kind);
        // One check for many fields: it fails as soon as a single one of them is set, which keeps
        // the samples free of extras that the table does not list.
        EXPECT_FALSE(item.sourceBundleID() || item.imageHash() || item.fileURLs() || item.expiresAt() || item.richFile()
                     || item.note() || item.imageText() || item.fromOtherDevice);
        ids.insert(item.id);
    }
    // The set drops duplicates, so equal sizes mean that no two samples share an id.
    EXPECT_EQ(ids.size(), rows.size());
    EXPECT_TRUE(items[1].text.startsWith(QLatin1String("Lunch with ")));
    EXPECT_TRUE(items[1].text.contains(QLatin1String(" on Friday at 12:30 at ")));
    // The key-shaped text: eight characters of live-key prefix and twenty hexadecimal digits,
    // marked from the start without an expiry.
    EXPECT_EQ(items[2].text.size(), 28);
    EXPECT_TRUE(items[2].text.toString().endsWith(QLatin1String("e1d7b30a95c8f2e46a1b")));
    EXPECT_EQ(items[2].sensitiveReason(), QStringLiteral("API key"));
    EXPECT_EQ(items[3].text, QStringLiteral("#5B5FF7"));
    EXPECT_EQ(items[5].text,
              QStringLiteral("Thanks for reaching out! I'll take a look and get back to you by end of day."));
    EXPECT_EQ(items[6].text, QStringLiteral("Meeting notes: ship the beta, send invoices, book flights"));
    EXPECT_EQ(items[7].text, QStringLiteral("1Z999AA10123456784"));
}

TEST(DemoDataTest, GeneratedEntriesFollowTheWordListsAndGrowInFourSteps)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    const QList<ClipItem> items = DemoData::bulkItems(14, now);
    ASSERT_EQ(items.size(), 14);
    // Zero and negative counts give an empty list.
    EXPECT_TRUE(DemoData::bulkItems(0, now).isEmpty());
    EXPECT_TRUE(DemoData::bulkItems(-3, now).isEmpty());

    EXPECT_EQ(items[0].text, QStringLiteral("#0 Invoice for Maya (Seattle): Notes: review the invoice with Maya in "
                                            "Seattle before Friday, then follow up."));
    // Entry 5: refund, the second name, send, Seattle, the note line twice.
    const QString note5 = QStringLiteral(" Notes: send the refund with Theo in Seattle before Friday, then follow up.");
    // By the same divisions as entry 13 below: 5 div 3 = 1 picks the name, 5 div 5 = 1 the verb, 5
    // div 7 = 0 the city, and 5 mod 4 + 1 = 2 the number of note lines.
    EXPECT_EQ(items[5].text, QStringLiteral("#5 Refund for Theo (Seattle):") + note5 + note5);
    // Entry 13: flight (13 mod 12 = 1), Lena (13 div 3 = 4), book (13 div 5 = 2), Oakland
    // (13 div 7 = 1), the note line twice (13 mod 4 + 1).
    const QString note13 =
        QStringLiteral(" Notes: book the flight with Lena in Oakland before Friday, then follow up.");
    EXPECT_EQ(items[13].text, QStringLiteral("#13 Flight for Lena (Oakland):") + note13 + note13);
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        // Entries lie 90 seconds apart with the newest first, so entry 13 is 1170 seconds old.
        EXPECT_EQ(items[i].date.secsTo(now), 90 * i);
        EXPECT_EQ(items[i].sourceApp(), QStringLiteral("Notes"));
        EXPECT_FALSE(items[i].pinned || items[i].collection() || items[i].sensitiveReason());
        // The number of note lines runs 1, 2, 3, 4 and starts again, which gives texts of four
        // lengths. The space before "Notes:" is part of each note line, so the first one is
        // counted too.
        EXPECT_EQ(items[i].text.toString().count(QLatin1String(" Notes: ")), i % 4 + 1);
    }
}

TEST_F(DemoTest, SamplesAreArrangedPinnedFirstAndSavedAsPlainFiles)
{
    // An entry from an earlier run. It is missing from the expected order below, which shows that
    // seeding replaces the history and does not add to it.
    store.addImported({ClipItem::create(QStringLiteral("left over from before"), clock.now())},
                      ClipboardStore::ImportOrder::arranged);
    seedSamples();
    QStringList apps;
    for (const ClipItem& item : store.items())
        apps << item.sourceApp().value_or(QString());
    // The two pinned samples, fifth and sixth in DemoData::items, move to the front; the other six
    // keep their order.
    EXPECT_EQ(apps, (QStringList{QStringLiteral("Xcode"), QStringLiteral("Mail"), QStringLiteral("Safari"),
                                 QStringLiteral("Messages"), QStringLiteral("Terminal"), QStringLiteral("Figma"),
                                 QStringLiteral("Notes"), QStringLiteral("Mail")}));
    const QList<ClipItem> back = reloaded();
    EXPECT_EQ(back, store.items().toList());
}

TEST_F(DemoTest, GeneratedHistoryIsSetWithoutTheHistoryLimit)
{
    // Without this the test would prove nothing: 250 entries must be more than the limit would let
    // stay.
    ASSERT_LT(settings.historyLimit(), 250);
    // A count above zero seeds generated entries in place of the samples: exactly 250 are there,
    // from "#0" to "#249".
    DemoData::seed(store, clock.now(), 250);
    ASSERT_EQ(store.count(), 250);
    EXPECT_TRUE(store.at(0).text.startsWith(QLatin1String("#0 ")));
    EXPECT_TRUE(store.at(249).text.startsWith(QLatin1String("#249 ")));
    EXPECT_EQ(reloaded().size(), 250);
}

TEST_F(DemoTest, EveryKindIsAddedAmongTheSamplesWithItsFiles)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString report = files.filePath(QStringLiteral("Report.pdf"));
    const QString photo = files.filePath(QStringLiteral("Beach.png"));
    for (const QString& path : {report, photo}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    seedSamples();
    // Two copies, the first with one file and the second with two, so the order of copies and the
    // order within a copy can both be checked. The samples must already be there, since the new
    // entries are sorted in among them.
    DemoData::addKinds(store, clock.now(), {{report}, {report, photo}});

    // The entries of each kind, newest first after the pinned ones, dated among the samples.
    QStringList order;
    QList<ClipItem> pictures, fileEntries;
    std::optional<ClipItem> rich;
    for (const ClipItem& item : store.items()) {
        order << toString(item.kind()) + QLatin1Char(':') + item.sourceApp().value_or(QString());
        if (item.kind() == ClipKind::image)
            pictures << item;
        if (item.kind() == ClipKind::file)
            fileEntries << item;
        if (item.richFile())
            rich = item;
    }
    // Fourteen entries: the eight samples and six added ones, namely two pictures, one formatted
    // text, two file copies and one email address.
    EXPECT_EQ(order, (QStringList{
                         QStringLiteral("code:Xcode"),
                         QStringLiteral("text:Mail"),
                         QStringLiteral("link:Safari"),
                         QStringLiteral("text:Messages"),
                         QStringLiteral("image:Safari"),
                         QStringLiteral("secret:Terminal"),
                         QStringLiteral("text:Figma"),
                         QStringLiteral("text:Pages"),
                         QStringLiteral("file:Files"),
                         QStringLiteral("file:Files"),
                         QStringLiteral("image:Photos"),
                         QStringLiteral("email:Contacts"),
                         QStringLiteral("text:Notes"),
                         QStringLiteral("text:Mail"),
                     }));
    // The picture from Safari is 600 seconds old, which puts it between Messages at 360 and
    // Terminal at 840.
    EXPECT_EQ(store.at(4).date.secsTo(clock.now()), 600);

    // Pictures have their files and a thumbnail that is no blank square.
    ASSERT_EQ(pictures.size(), 2);
    for (const ClipItem& picture : pictures) {
        SCOPED_TRACE(picture.sourceApp().value_or(QString()).toStdString());
        const std::optional<QByteArray> data = store.imageData(picture);
        ASSERT_TRUE(data.has_value());
        const std::optional<QImage> thumb = store.thumbnail(picture);
        ASSERT_TRUE(thumb && !thumb->isNull());
        QSet<QRgb> colours;
        // Every second pixel in both directions is enough: a blank square would give a single
        // colour, far from the nine or more required.
        for (int y = 0; y < thumb->height(); y += 2)
            for (int x = 0; x < thumb->width(); x += 2)
                colours.insert(thumb->pixel(x, y));
        EXPECT_GT(colours.size(), 8);
    }
    // The text carries the picture's pixel size. 720 by 300 is what demoPicture gives for three
    // lines (70 * 3 + 90), and 800 by 520 is the size of demoPhoto.
    EXPECT_EQ(pictures[0].text, QStringLiteral("Image 720\u00d7300"));
    EXPECT_EQ(pictures[1].text, QStringLiteral("Image 800\u00d7520"));

    // The formatted text keeps its HTML beside the plain text.
    ASSERT_TRUE(rich.has_value());
    EXPECT_TRUE(rich->text.startsWith(QLatin1String("Agenda for Thursday\n")));
    // richFile() holds a name relative to the images directory, not a full path.
    QFile html(store.imagesDirectory() + QLatin1Char('/') + *rich->richFile());
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(html.readAll().contains("<b>Agenda</b>"));

    // Copied files are named as a copy of files is, in the order given, newest copy first.
    ASSERT_EQ(fileEntries.size(), 2);
    EXPECT_EQ(fileEntries[0].fileURLs(), QStringList{report});
    EXPECT_EQ(fileEntries[0].text, QStringLiteral("Report.pdf"));
    EXPECT_EQ(fileEntries[1].fileURLs(), (QStringList{report, photo}));
    EXPECT_EQ(fileEntries[1].text, QStringLiteral("Report.pdf, Beach.png"));

    // All of it is saved and read back.
    EXPECT_EQ(reloaded(), store.items().toList());
}

TEST(DemoPictureTest, PhotoIsALandscapeWithoutText)
{
    const std::optional<QByteArray> png = DemoData::demoPhoto();
    ASSERT_TRUE(png.has_value());
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    EXPECT_EQ(image.size(), QSize(800, 520));
    // Sky above, land and water below: many colours, lighter at the top than at the bottom, and
    // nothing black (no text).
    QSet<QRgb> colours;
    // Starts at the brightest grey, so the first sample always replaces or equals it.
    int darkest = 255;
    // A grid of every fourth pixel gives 200 by 130 samples, which is enough to judge the colours
    // without reading the whole picture.
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            colours.insert(image.pixel(x, y));
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
        }
    }
    EXPECT_GT(colours.size(), 50);
    EXPECT_GT(darkest, 30);
    // Compares one point near the top with one near the bottom of the same column.
    EXPECT_GT(qGray(image.pixel(400, 60)), qGray(image.pixel(400, 500)));
}

TEST(DemoPictureTest, PictureSizeFollowsTheLinesAndShowsThem)
{
    // No lines, one and several: the heights come to 90, 160 and 300, so the margin of 90 remains
    // even without text.
    for (int lines : {0, 1, 3}) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("Line %1 of the picture").arg(i);
        const std::optional<QByteArray> png = DemoData::demoPicture(text);
        ASSERT_TRUE(png.has_value());
        QImage image;
        ASSERT_TRUE(image.loadFromData(*png, "PNG"));
        EXPECT_EQ(image.size(), QSize(720, 70 * lines + 90));
        // Dark pixels stand only where lines were drawn: the first line near the top.
        int darkRows = 0;
        // Stays -1 until a dark row is found, since 0 is a valid row.
        int firstDark = -1;
        for (int y = 0; y < image.height(); ++y) {
            bool dark = false;
            // Leaves the row at its first dark pixel; the test counts rows, not pixels.
            for (int x = 0; x < image.width() && !dark; ++x)
                dark = qGray(image.pixel(x, y)) < 100;
            if (dark && firstDark < 0)
                firstDark = y;
            darkRows += dark ? 1 : 0;
        }
        // With no lines, nothing else in the picture may be darker than grey 100, or the row
        // counts below would not measure text.
        if (lines == 0) {
            EXPECT_EQ(darkRows, 0);
        } else {
            // Loose bounds, because the exact rows depend on the font: three lines need more than
            // 60 dark rows, and the first must fall between 41 and 89.
            EXPECT_GT(darkRows, 20 * lines);
            EXPECT_GT(firstDark, 40);
            EXPECT_LT(firstDark, 90);
        }
    }
}

// Leaves a picture in the build folder for a person to look at. The test itself checks only that
// the picture was made and written in full.
TEST(DemoPictureTest, BookingPictureForTheEye)
{
    const std::optional<QByteArray> png =
        DemoData::demoPicture({QStringLiteral("Booking confirmed"), QStringLiteral("Flight UA 482 to Denver"),
                               QStringLiteral("Seat 14C · Gate B7")});
    ASSERT_TRUE(png.has_value());
    // The macro must expand to a string literal, as it is joined with the file name at compile
    // time. Opening with WriteOnly empties an existing file, so a new run replaces the old
    // picture.
    QFile file(QStringLiteral(LARKSPAN_BINARY_DIR "/demo-picture.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(*png), png->size());
}
