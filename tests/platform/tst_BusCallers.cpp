#include "api/UnixSocket.h"
#include "platform/linux/BusCallers.h"

#include <QCoreApplication>
#include <QHash>

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

using Mark = BusCallers::Mark;

// A fake process table and boot clock: each case plays what happens to the process behind one
// connection between its appearance on the bus and its calls.
class BusCallersTest : public ::testing::Test {
protected:
    QHash<qint64, Mark> processes;
    quint64 now = 1000;
    BusCallers callers{[this](qint64 pid) -> std::optional<Mark> {
                           if (!processes.contains(pid))
                               return std::nullopt;
                           return processes.value(pid);
                       },
                       [this] { return now; }};

    const Mark kTool{900, 8, 1111};      // a program that started before the connection
    const Mark kApproved{900, 8, 2222};  // the same process after it ran another program (exec)
    const Mark kNewcomer{1500, 8, 2222}; // the approved program, started later under the same id
};

TEST_F(BusCallersTest, TheProcessThatConnectedKeepsBeingRecognised)
{
    callers.startWatching();
    now = 1100;
    callers.connected(QStringLiteral(":1.7"));
    processes.insert(42, kTool);
    now = 1200;
    EXPECT_TRUE(callers.check(QStringLiteral(":1.7"), 42));
    EXPECT_TRUE(callers.check(QStringLiteral(":1.7"), 42));
    // A connection older than the watch is taken as made when the watch began.
    EXPECT_TRUE(callers.check(QStringLiteral(":1.3"), 42));
}

TEST_F(BusCallersTest, AProcessThatChangedIsRefused)
{
    struct Case {
        const char* what;
        std::optional<Mark> beforeFirstCall; // the process when the connection first calls (none: no call)
        std::optional<Mark> later;           // the process at a later call (none: gone)
    };
    const QList<Case> cases{
        {"became another program after its first call", kTool, kApproved},
        {"ended; its id went to a later process, which calls first", std::nullopt, kNewcomer},
        {"ended after its first call; its id went to a later process", kTool, kNewcomer},
        {"ended, and no process holds its id", kTool, std::nullopt},
    };
    int connection = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral(":1.%1").arg(++connection);
        now = 1000;
        callers.startWatching();
        now = 1100;
        callers.connected(name);
        processes.clear();
        if (c.beforeFirstCall) {
            processes.insert(42, *c.beforeFirstCall);
            EXPECT_TRUE(callers.check(name, 42));
        }
        now = 2000;
        processes.clear();
        if (c.later)
            processes.insert(42, *c.later);
        EXPECT_FALSE(callers.check(name, 42));
    }
}

TEST_F(BusCallersTest, ANameThatLeftTakesItsRecordWithIt)
{
    callers.startWatching();
    callers.connected(QStringLiteral(":1.20"));
    processes.insert(42, kTool);
    EXPECT_TRUE(callers.check(QStringLiteral(":1.20"), 42));
    EXPECT_FALSE(callers.check(QStringLiteral(":1.20"), 43)); // another id for the same connection
    callers.disconnected(QStringLiteral(":1.20"));
    processes.insert(42, kApproved);
    EXPECT_TRUE(callers.check(QStringLiteral(":1.20"), 42));
    EXPECT_FALSE(callers.check(QString(), 42));
    EXPECT_FALSE(callers.check(QStringLiteral(":1.21"), 0));
}

TEST_F(BusCallersTest, TheRealProcessTableMarksThisProcess)
{
    const qint64 self = QCoreApplication::applicationPid();
    const std::optional<Mark> mark = BusCallers::probeProcess(self);
    ASSERT_TRUE(mark);
    EXPECT_EQ(BusCallers::probeProcess(self), mark);
    EXPECT_EQ(mark->startTime, UnixSocket::processStartTime(pid_t(self)));
    EXPECT_LE(mark->startTime, BusCallers::ticksNow());
    EXPECT_NE(mark->inode, 0u);
    EXPECT_EQ(BusCallers::probeProcess(0), std::nullopt);
    BusCallers real;
    real.startWatching();
    EXPECT_TRUE(real.check(QStringLiteral(":1.1"), self));
}

} // namespace
} // namespace larkspan::test
