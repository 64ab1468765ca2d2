/*
 * Checks the event log in memory and in its file. Most tests record messages, usually at one fixed
 * time, and read them back through recent(), which gives the newest lines with the oldest of them
 * first. Tests with a file also compare its bytes with those lines, or open a second log on it as
 * a later run would. A log made with std::nullopt has no file and serves the tests of wording and
 * repeats.
 */
#include "support/EventLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>

using namespace larkspan;

namespace {

// A fixed moment in UTC gives the same time prefix on every machine, whatever its time zone.
const QDateTime kWhen(QDate(2026, 5, 4), QTime(9, 15, 2), Qt::UTC);

QByteArray readLogFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Cuts off the time prefix, whose length is the same for each line, so that a test can compare the
// message alone.
QString messageOf(const QString& line)
{
    return line.mid(EventLog::timePrefixLength);
}

} // namespace

TEST(EventLogTest, LinesCarryTheTimeAndTheMessageWithoutLineBreaks)
{
    EventLog log(std::nullopt);
    log.record("History saved again.", kWhen);
    EXPECT_EQ(log.recent(1), QStringList{"2026-05-04T09:15:02Z History saved again."});

    // Line breaks are removed and not turned into blanks, so "a\nb" is stored as "ab". This covers
    // the Unicode separators as well as \r and \n, because one entry must stay one line. Tabs and
    // blanks at the ends are kept.
    const struct {
        QString message;
        QString stored;
    } cases[] = {
        {"a\nb", "ab"},
        {"x\r\ny", "xy"},
        {QString("p") + QChar(0x0B) + QChar(0x0C) + "q", "pq"},
        {QString("n") + QChar(0x0085) + "l", "nl"},
        {QString("s") + QChar(0x2028) + "e" + QChar(0x2029) + "p", "sep"},
        {"  kept blanks\tand tabs  ", "  kept blanks\tand tabs  "},
    };
    for (const auto& c : cases) {
        log.record(c.message, kWhen);
        EXPECT_EQ(messageOf(log.recent(1).first()), c.stored);
    }
}

TEST(EventLogTest, OnlyTheImmediateRepeatIsSkipped)
{
    EventLog log(std::nullopt);
    log.record("A", kWhen);
    // Five seconds later and still a repeat: the message is compared without its time. The A
    // recorded after B below does count, which makes three lines: A, B, A.
    log.record("A", kWhen.addSecs(5));
    EXPECT_EQ(log.recent(50).size(), 1);
    log.record("B", kWhen);
    log.record("A", kWhen);
    EXPECT_EQ(log.recent(50).size(), 3);
    // Differs from the last line only by a line break it contained: a repeat.
    log.record("A\n", kWhen);
    EXPECT_EQ(log.recent(50).size(), 3);

    // An empty message is a line of its own. The first is kept in an empty log, and the second is
    // skipped as its repeat.
    EventLog empty(std::nullopt);
    empty.record("", kWhen);
    empty.record("", kWhen);
    EXPECT_EQ(empty.recent(5), QStringList{"2026-05-04T09:15:02Z "});
}

TEST(EventLogTest, KeepsTheLastFiftyLinesInAnOwnerOnlyFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/events.log";
    {
        EventLog log(path);
        // One more than the log holds, so event 1 drops out and 2 to 51 remain. The last three
        // then start at event 49.
        for (int i = 1; i <= 51; ++i)
            log.record(QString("event %1").arg(i), kWhen);
        const QStringList lines = log.recent(100);
        ASSERT_EQ(lines.size(), 50);
        EXPECT_EQ(messageOf(lines.first()), "event 2");
        EXPECT_EQ(messageOf(lines.last()), "event 51");
        EXPECT_EQ(log.recent(3).size(), 3);
        EXPECT_EQ(messageOf(log.recent(3).first()), "event 49");
        EXPECT_TRUE(log.recent(0).isEmpty());

        // The file is read while the log is still open, so what was recorded must already be on
        // disk.
        const QByteArray file = readLogFile(path);
        EXPECT_TRUE(file.endsWith('\n'));
        EXPECT_EQ(file.count('\n'), 50);
        EXPECT_EQ(QString::fromUtf8(file), lines.join('\n') + '\n');
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask takes in the set-id and sticky bits as well, so exactly read and write for the
        // owner are accepted.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // A later run starts with those lines.
    EventLog again(path);
    EXPECT_EQ(messageOf(again.recent(1).first()), "event 51");
    again.record("event 51", kWhen); // still a repeat across runs
    EXPECT_EQ(again.recent(100).size(), 50);
}

TEST(EventLogTest, LoadsTheLastFiftyNonBlankLines)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/events.log";
    QByteArray text;
    for (int i = 1; i <= 120; ++i)
        text += QString("2026-05-04T09:15:02Z line %1\n\n").arg(i).toUtf8();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    EventLog log(path);
    const QStringList lines = log.recent(100);
    ASSERT_EQ(lines.size(), 50);
    EXPECT_EQ(messageOf(lines.first()), "line 71");
    EXPECT_EQ(messageOf(lines.last()), "line 120");

    // A file that is not UTF-8 gives an empty log; the next record replaces it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes FF and FE cannot occur in UTF-8, so the whole file is given up and not just this
    // line.
    f.write("\xff\xfe\xfa broken\n");
    f.close();
    EventLog broken(path);
    EXPECT_TRUE(broken.recent(10).isEmpty());
    broken.record("fresh", kWhen);
    EXPECT_EQ(readLogFile(path), QByteArray("2026-05-04T09:15:02Z fresh\n"));
}

TEST(EventLogTest, MissingFolderKeepsLinesInMemory)
{
    QTemporaryDir dir;
    EventLog log(dir.path() + "/not-yet/events.log");
    log.record("saved nowhere", kWhen);
    EXPECT_EQ(log.recent(1).size(), 1);
    EXPECT_FALSE(QFile::exists(dir.path() + "/not-yet/events.log"));
}

TEST(EventLogTest, RecordsFromManyThreadsStayConsistent)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/events.log";
    EventLog log(path);
    std::vector<std::thread> threads;
    // Six threads record 40 messages each, 240 in all. No two are alike, so none is skipped as a
    // repeat and the log ends up full.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 40; ++i)
                log.record(QString("thread %1 event %2").arg(t).arg(i));
        });
    for (auto& th : threads)
        th.join();
    const QStringList lines = log.recent(100);
    EXPECT_EQ(lines.size(), 50);
    // Equal text means that the file was last written with the same lines, in the same order, as
    // memory holds.
    EXPECT_EQ(QString::fromUtf8(readLogFile(path)), lines.join('\n') + '\n');
}

TEST(EventLogTest, LogWithoutAFileKeepsToMemory)
{
    EventLog log(std::nullopt);
    EXPECT_FALSE(log.file().has_value());
    log.record("only in memory");
    EXPECT_EQ(messageOf(log.recent(1).first()), "only in memory");
}
