#include "DemoFixture.h"

#include "support/EventLog.h"

#include <QFile>
#include <QImage>

using namespace larkspan;
using namespace larkspan::test;

namespace {

std::optional<QByteArray> value(const char* text)
{
    return text ? std::optional<QByteArray>(QByteArray(text)) : std::nullopt;
}

} // namespace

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

TEST(DemoDataTest, SampleEntriesInTheirOrderWithAgesKindsAndMarks)
{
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
    ASSERT_EQ(items.size(), rows.size());
    QSet<QUuid> ids;
    for (int i = 0; i < rows.size(); ++i) {
        const ClipItem& item = items.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(item.sourceApp(), rows[i].app);
        EXPECT_EQ(item.date.secsTo(now), rows[i].age);
        EXPECT_EQ(item.pinned, rows[i].pinned);
        EXPECT_EQ(item.collection(), rows[i].collection);
        EXPECT_EQ(item.kind(), rows[i].kind);
        EXPECT_FALSE(item.sourceBundleID() || item.imageHash() || item.fileURLs() || item.expiresAt() || item.richFile()
                     || item.note() || item.imageText() || item.fromOtherDevice);
        ids.insert(item.id);
    }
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
    EXPECT_TRUE(DemoData::bulkItems(0, now).isEmpty());
    EXPECT_TRUE(DemoData::bulkItems(-3, now).isEmpty());

    EXPECT_EQ(items[0].text, QStringLiteral("#0 Invoice for Maya (Seattle): Notes: review the invoice with Maya in "
                                            "Seattle before Friday, then follow up."));
    // Entry 5: refund, the second name, send, Seattle, the note line twice.
    const QString note5 = QStringLiteral(" Notes: send the refund with Theo in Seattle before Friday, then follow up.");
    EXPECT_EQ(items[5].text, QStringLiteral("#5 Refund for Theo (Seattle):") + note5 + note5);
    // Entry 13: flight (13 mod 12 = 1), Lena (13 div 3 = 4), book (13 div 5 = 2), Oakland
    // (13 div 7 = 1), the note line twice (13 mod 4 + 1).
    const QString note13 =
        QStringLiteral(" Notes: book the flight with Lena in Oakland before Friday, then follow up.");
    EXPECT_EQ(items[13].text, QStringLiteral("#13 Flight for Lena (Oakland):") + note13 + note13);
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].date.secsTo(now), 90 * i);
        EXPECT_EQ(items[i].sourceApp(), QStringLiteral("Notes"));
        EXPECT_FALSE(items[i].pinned || items[i].collection() || items[i].sensitiveReason());
        EXPECT_EQ(items[i].text.toString().count(QLatin1String(" Notes: ")), i % 4 + 1);
    }
}

TEST_F(DemoTest, SamplesAreArrangedPinnedFirstAndSavedAsPlainFiles)
{
    store.addImported({ClipItem::create(QStringLiteral("left over from before"), clock.now())},
                      ClipboardStore::ImportOrder::arranged);
    seedSamples();
    QStringList apps;
    for (const ClipItem& item : store.items())
        apps << item.sourceApp().value_or(QString());
    EXPECT_EQ(apps, (QStringList{QStringLiteral("Xcode"), QStringLiteral("Mail"), QStringLiteral("Safari"),
                                 QStringLiteral("Messages"), QStringLiteral("Terminal"), QStringLiteral("Figma"),
                                 QStringLiteral("Notes"), QStringLiteral("Mail")}));
    const QList<ClipItem> back = reloaded();
    EXPECT_EQ(back, store.items().toList());
}

TEST_F(DemoTest, GeneratedHistoryIsSetWithoutTheHistoryLimit)
{
    ASSERT_LT(settings.historyLimit(), 250);
    DemoData::seed(store, clock.now(), 250);
    ASSERT_EQ(store.count(), 250);
    EXPECT_TRUE(store.at(0).text.startsWith(QLatin1String("#0 ")));
    EXPECT_TRUE(store.at(249).text.startsWith(QLatin1String("#249 ")));
    EXPECT_EQ(reloaded().size(), 250);
}

TEST(DemoPictureTest, PictureSizeFollowsTheLinesAndShowsThem)
{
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
        int firstDark = -1;
        for (int y = 0; y < image.height(); ++y) {
            bool dark = false;
            for (int x = 0; x < image.width() && !dark; ++x)
                dark = qGray(image.pixel(x, y)) < 100;
            if (dark && firstDark < 0)
                firstDark = y;
            darkRows += dark ? 1 : 0;
        }
        if (lines == 0) {
            EXPECT_EQ(darkRows, 0);
        } else {
            EXPECT_GT(darkRows, 20 * lines);
            EXPECT_GT(firstDark, 40);
            EXPECT_LT(firstDark, 90);
        }
    }
}

TEST(DemoPictureTest, BookingPictureForTheEye)
{
    const std::optional<QByteArray> png =
        DemoData::demoPicture({QStringLiteral("Booking confirmed"), QStringLiteral("Flight UA 482 to Denver"),
                               QStringLiteral("Seat 14C · Gate B7")});
    ASSERT_TRUE(png.has_value());
    QFile file(QStringLiteral(LARKSPAN_BINARY_DIR "/demo-picture.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(*png), png->size());
}
