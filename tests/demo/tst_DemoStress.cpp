/*
 * Checks the stress run: the wording of its report, its list of queries, and whole runs on a
 * manual and on the real clock. A test passes the shared services and a callback to DemoStress,
 * then lets time pass until the callback delivers the report. The report is compared with the file
 * on disk and with the store, and the store with what can be read back from its folder.
 */
#include "DemoFixture.h"

#include "demo/DemoStress.h"

#include <QFile>

using namespace larkspan;
using namespace larkspan::test;

namespace {

QByteArray fileText(const QString& path)
{
    // A file that cannot be opened gives the same empty result as an empty file, so a missing
    // report shows up as a failed comparison.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DemoStressTest : public DemoTest {
protected:
    QString reportPath() const { return folder() + QLatin1Char('/') + DemoStress::reportName; }

    // Takes the clock as a parameter so that the same store and report path serve both the manual
    // and the real clock.
    DemoStress::Services services(Clock& withClock)
    {
        return DemoStress::Services{store, settings, events, withClock, nullptr, reportPath()};
    }

    // Every entry of the store is read back from the folder as it stands.
    void expectConsistentStore()
    {
        const QList<ClipItem> back = reloaded();
        EXPECT_EQ(back, store.items().toList());
        QSet<QUuid> ids;
        for (const ClipItem& item : back)
            ids.insert(item.id);
        // A set drops duplicates, so the sizes differ as soon as two entries share an identifier:
        // three entries with one repeated identifier give a set of two.
        EXPECT_EQ(ids.size(), back.size());
    }
};

TEST(DemoStressReportTest, OneLineWithWholeSecondsAndMilliseconds)
{
    DemoStress::Report report;
    // Seconds are printed whole, 1.49 as 1, while the delay is kept in seconds and printed in
    // rounded milliseconds: 0.1236 s becomes 124 ms.
    report.seconds = 1.49;
    report.actions = 37;
    report.ticks = 98;
    report.worstDelay = 0.1236;
    report.lateTicks = 1;
    report.entries = 11;
    EXPECT_EQ(report.line(), QByteArray("stress run: 1 s, 37 actions, 98 ticks, worst main-thread delay 124 ms, ticks "
                                        "later than 100 ms: 1, entries now 11\n"));
    // The counters are 64-bit: a long run cannot wrap them.
    report.actions = 5'000'000'000;
    // Five billion is above the 32-bit limit of 4,294,967,296; a counter of that width would print
    // 705032704.
    EXPECT_TRUE(report.line().contains("5000000000 actions"));
}

TEST(DemoStressReportTest, WordListHoldsTheAwkwardQueries)
{
    const QStringList words = DemoStress::words();
    EXPECT_EQ(words.size(), 16);
    for (const QString& word : {QString(), QStringLiteral("   "), QStringLiteral("日本"), QStringLiteral("😀"),
                                QStringLiteral("#12"), DemoData::firstName()})
        EXPECT_TRUE(words.contains(word)) << word.toStdString();
}

TEST_F(DemoStressTest, NoTimeGivesAReportAtOnceWithoutActions)
{
    seedSamples();
    for (double seconds : {0.0, -2.0}) {
        DemoStress stress(services(clock), 7);
        std::optional<DemoStress::Report> report;
        // The clock is not advanced here, so the callback must run inside run() itself, before it
        // returns. A negative time is treated as zero and also reported as 0 s.
        ASSERT_TRUE(stress.run(seconds, [&](const DemoStress::Report& r) { report = r; }));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->actions, 0);
        EXPECT_EQ(report->entries, 8);
        EXPECT_FALSE(stress.isRunning());
        EXPECT_EQ(fileText(reportPath()),
                  QByteArray("stress run: 0 s, 0 actions, 0 ticks, worst main-thread delay 0 ms, ticks later than "
                             "100 ms: 0, entries now 8\n"));
    }
    EXPECT_TRUE(recorder.seen.isEmpty());
}

TEST_F(DemoStressTest, ShortRunOnTheManualClockLeavesAConsistentStore)
{
    seedSamples();
    DemoStress stress(services(clock), 20260314);
    std::optional<DemoStress::Report> report;
    ASSERT_TRUE(stress.run(3, [&](const DemoStress::Report& r) { report = r; }));
    EXPECT_FALSE(stress.run(3)); // one run at a time
    // At most 400 steps of 10 ms, or 4 s, for a run of 3 s. The limit turns a run that never
    // reports into a failure instead of an endless loop.
    for (int i = 0; i < 400 && !report; ++i)
        clock.advance(Clock::Duration(10));
    ASSERT_TRUE(report.has_value());
    // A timer left over after the report could still change the store and spoil the comparisons
    // below.
    EXPECT_EQ(clock.pendingTimers(), 0);

    // One action every 5 to 60 ms for 3 s, one tick every 10 ms; the manual clock is never late.
    EXPECT_GE(report->actions, 3000 / 60);
    // 3000 / 5 gives 600 of the shortest gaps, and 600 gaps have at most 601 ends; the lower bound
    // is 3000 / 60 = 50 actions.
    EXPECT_LE(report->actions, 3000 / 5 + 1);
    // Ticks of 10 ms over 3 s make about 300, and the range leaves a little room on both sides.
    EXPECT_GE(report->ticks, 299);
    EXPECT_LE(report->ticks, 306);
    EXPECT_EQ(report->worstDelay, 0);
    EXPECT_EQ(report->lateTicks, 0);
    EXPECT_GE(report->seconds, 3);
    EXPECT_LT(report->seconds, 3.1);

    EXPECT_EQ(report->entries, store.count());
    EXPECT_EQ(fileText(reportPath()), report->line());
    EXPECT_GT(recorder.count(QStringLiteral("drive:")), 0);
    EXPECT_GT(recorder.count(QStringLiteral("settings")), 0);
    EXPECT_GT(recorder.count(QStringLiteral("similar:")), 0);
    bool added = false;
    // Looks for an entry made by the run itself, since the samples alone would also give a
    // consistent store.
    for (const ClipItem& item : store.items())
        added = added || item.text.startsWith(QLatin1String("stress entry "));
    EXPECT_TRUE(added);
    expectConsistentStore();
}

TEST_F(DemoStressTest, RunOnTheRealClockMeasuresAndEndsConsistent)
{
    seedSamples();
    DemoStress stress(services(Clock::system()));
    std::optional<DemoStress::Report> report;
    ASSERT_TRUE(stress.run(1, [&](const DemoStress::Report& r) { report = r; }));
    // The real clock needs the event loop to run, and a busy machine may be slow, so the
    // one-second run gets up to 30 s. For the same reason the checks below set no upper bounds.
    ASSERT_TRUE(waitUntil([&] { return report.has_value(); }, 30000));
    EXPECT_GT(report->actions, 0);
    EXPECT_GT(report->ticks, 0);
    EXPECT_GE(report->worstDelay, 0);
    EXPECT_EQ(report->entries, store.count());
    EXPECT_EQ(fileText(reportPath()), report->line());
    expectConsistentStore();
}

TEST_F(DemoStressTest, UnwritableReportIsLeftOutAndTheRunStillEnds)
{
    seedSamples();
    DemoStress::Services s = services(clock);
    // The parent folders do not exist, so the report cannot be opened for writing.
    s.reportPath = folder() + QStringLiteral("/missing/folder/") + DemoStress::reportName;
    DemoStress stress(s, 3);
    bool done = false;
    ASSERT_TRUE(stress.run(0.2, [&](const DemoStress::Report&) { done = true; }));
    for (int i = 0; i < 100 && !done; ++i)
        clock.advance(Clock::Duration(10));
    // The callback must come even though writing failed, or a caller waiting for the end would
    // wait forever.
    EXPECT_TRUE(done);
    EXPECT_FALSE(QFile::exists(s.reportPath));
}
