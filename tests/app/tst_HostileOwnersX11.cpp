// The real program under the test display against clipboard owners that misbehave on purpose: one
// that never hands over the pictures it offers, one that takes the clipboard and gives it to nobody
// thousands of times a second, and one that copies again right after each first answer. The main
// thread keeps answering (a call on the session bus), the end comes soon after SIGTERM, and each
// copy is recorded with its own text.
#include "app/ProgramHarness.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

using namespace larkspan;
using namespace larkspan::test;

namespace hostile_owners {

// Far above what a main thread that is free takes to answer on a loaded machine running the
// sanitizer tree (milliseconds), far below what one reading another program's clipboard waits
// (seconds for each of its types).
constexpr qint64 kAnswerLimitMs = 3000;
// Likewise for the end after SIGTERM, which waits at most 1.5 s for copies still being read.
constexpr qint64 kEndLimitMs = 6000;

// Ends the process with the test, also when it gives up early.
struct Ended {
    QProcess& process;
    ~Ended()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// One of the automation intents, answered on the program's main thread: how long the answer took
// (-1: an error came back). The program's output is read meanwhile, so that it never waits on a
// full pipe.
qint64 mainThreadAnswerMs(RunningProgram& program)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.maplestridedigital.Larkspan"), QStringLiteral("/com/maplestridedigital/Larkspan"),
        QStringLiteral("com.maplestridedigital.Larkspan.Intents1"), QStringLiteral("ListShortcuts"));
    QElapsedTimer timer;
    timer.start();
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 120'000);
    waitUntil(
        [&] {
            program.output();
            return pending.isFinished();
        },
        130'000);
    return pending.isFinished() && !pending.isError() ? timer.elapsed() : -1;
}

// The program, recording, with the automation intents on the bus (its answers are what is timed).
bool startedAndAnswering(RunningProgram& program)
{
    return program.started() && program.startRecording()
           && waitUntil([&] { return mainThreadAnswerMs(program) >= 0; }, 60'000);
}

// The slowest of the program's answers while `going` holds (at least `atLeast` of them).
qint64 slowestAnswerWhile(RunningProgram& program, const std::function<bool()>& going, int atLeast)
{
    qint64 slowest = 0;
    for (int n = 0; n < atLeast || going(); ++n) {
        const qint64 ms = mainThreadAnswerMs(program);
        if (ms < 0) {
            ADD_FAILURE() << "a call was not answered";
            return -1;
        }
        slowest = std::max(slowest, ms);
        if (slowest > kAnswerLimitMs)
            break;
    }
    return slowest;
}

// Through what `going` holds (and at least `atLeast` calls), the main thread answers quickly.
void expectAnswering(RunningProgram& program, const std::function<bool()>& going, int atLeast, const char* meanwhile)
{
    const qint64 slowest = slowestAnswerWhile(program, going, atLeast);
    EXPECT_GE(slowest, 0);
    EXPECT_LE(slowest, kAnswerLimitMs) << "the main thread did not answer for that long";
    std::printf("[ figures ] slowest answer while %s: %lld ms\n", meanwhile, static_cast<long long>(slowest));
}

// A copy made by another program reaches the history.
void expectRecorded(RunningProgram& program, const QString& text)
{
    QProcess copy;
    copy.start(QStringLiteral(LARKSPAN_CLIP_OWNER), {QStringLiteral("set"), QStringLiteral("text/plain=") + text});
    const Ended endCopy{copy};
    EXPECT_TRUE(waitUntil([&] { return program.saved(text); }, 60'000)) << program.output().toStdString();
}

// SIGTERM ends the program soon.
void expectPromptEnd(RunningProgram& program, const char* meanwhile)
{
    const qint64 endMs = program.terminate(120'000);
    EXPECT_GE(endMs, 0) << "the program did not end";
    EXPECT_LE(endMs, kEndLimitMs) << "SIGTERM ended the program only that late";
    std::printf("[ figures ] SIGTERM to the end while %s: %lld ms\n", meanwhile, static_cast<long long>(endMs));
}

class HostileOwner {
public:
    explicit HostileOwner(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(LARKSPAN_HOSTILE_OWNER), arguments);
        m_process.waitForStarted(10000);
    }
    ~HostileOwner() { Ended{m_process}; }
    HostileOwner(const HostileOwner&) = delete;
    HostileOwner& operator=(const HostileOwner&) = delete;

    bool said(const QByteArray& line)
    {
        m_process.waitForReadyRead(0); // also where no event of this thread is handled
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(line);
    }
    int count(const QByteArray& word)
    {
        said(word);
        return int(m_output.count(word));
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

bool displayAndBus()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && QDBusConnection::sessionBus().isConnected();
}

void enableIntents(AppSettings& settings)
{
    settings.setApiEnabled(true);
    settings.setHistoryLimit(500);
}

} // namespace hostile_owners

using namespace hostile_owners;

// An owner lists 29 picture types, answers that list and nothing else, and takes the clipboard
// again every 1.5 s: its pictures are waited for away from the main thread, once per copy.
TEST(HostileOwnersTest, AnOwnerThatNeverHandsOverItsPicturesHoldsNeitherTheMainThreadNorTheEnd)
{
    if (!displayAndBus())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    RunningProgram program(enableIntents, QStringLiteral("larkspan.platform.x11.debug=true"));
    ASSERT_TRUE(startedAndAnswering(program)) << program.output().toStdString();
    {
        HostileOwner owner({QStringLiteral("pictures"), QStringLiteral("29"), QStringLiteral("1500")});
        ASSERT_TRUE(waitUntil([&] { return owner.said("ASKED"); }, 60'000)) << "the copy's content was not asked for:\n"
                                                                            << program.output().toStdString();
        // Through four more takes of the clipboard, each a copy whose picture never comes.
        const int takes = owner.count("TAKE");
        expectAnswering(
            program, [&] { return owner.count("TAKE") < takes + 4; }, 3, "the pictures were waited for");
        EXPECT_TRUE(program.running());
        // A copy made once the owner is quiet is recorded.
        owner.process().write("quiet\n");
        expectRecorded(program, QStringLiteral("after the pictures"));
    }
    // The end while the owner's content is being waited for.
    HostileOwner owner({QStringLiteral("pictures"), QStringLiteral("29"), QStringLiteral("1500")});
    ASSERT_TRUE(waitUntil([&] { return owner.said("ASKED"); }, 60'000));
    expectPromptEnd(program, "the pictures were waited for");
}

// An owner takes the clipboard and gives it to nobody thousands of times a second, never
// answering: it is never read on the main thread, and the entry recorded before is not offered
// again (its owner never went away).
TEST(HostileOwnersTest, AnOwnerThatFlickersHoldsNeitherTheMainThreadNorTheEnd)
{
    if (!displayAndBus())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    RunningProgram program(enableIntents, QStringLiteral("larkspan.platform.x11.debug=true"));
    ASSERT_TRUE(startedAndAnswering(program)) << program.output().toStdString();
    auto nobodyHeld = [&] { return program.output().count("handed over: nobody holds the clipboard"); };
    {
        const qsizetype before = nobodyHeld();
        HostileOwner owner({QStringLiteral("flicker"), QStringLiteral("5000")});
        ASSERT_TRUE(waitUntil([&] { return owner.said("READY") && nobodyHeld() > before; }, 60'000))
            << program.output().toStdString();
        // Through fifty more hand-overs of a clipboard held by nobody.
        const qsizetype seen = nobodyHeld();
        expectAnswering(
            program, [&] { return nobodyHeld() < seen + 50; }, 10, "the owner flickered");
    }
    // Once it has gone, a copy is recorded.
    expectRecorded(program, QStringLiteral("after the flicker"));
    // The end while it flickers.
    const qsizetype before = nobodyHeld();
    HostileOwner owner({QStringLiteral("flicker"), QStringLiteral("5000")});
    ASSERT_TRUE(waitUntil([&] { return owner.said("READY") && nobodyHeld() > before; }, 60'000));
    expectPromptEnd(program, "the owner flickered");
}

// An owner copies its next text right after it has answered the first request for the content of
// the one before; later requests naming the earlier copy get the newer text (as from a program
// whose copies carry one time). Each copy is recorded with its own text and no other's rich text.
TEST(HostileOwnersTest, EachCopyIsRecordedWithTheTextItsOwnerGaveWhileItWasTheClipboards)
{
    if (!displayAndBus())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    RunningProgram program([](AppSettings& settings) { settings.setKeepFormatting(true); },
                           QStringLiteral("larkspan.platform.x11.debug=true"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.startRecording()) << program.output().toStdString();
    constexpr int copies = 10;
    HostileOwner owner({QStringLiteral("changing"), QString::number(copies), QStringLiteral("swap")});
    ASSERT_TRUE(waitUntil([&] { return owner.said("DONE"); }, 120'000)) << program.output().toStdString();
    const QString last = QStringLiteral("swap-%1").arg(copies);
    ASSERT_TRUE(waitUntil([&] { return program.saved(last); }, 60'000)) << program.output().toStdString();
    ASSERT_GE(program.terminate(30'000), 0);

    const std::optional<QList<ClipItem>> entries = program.savedEntries();
    ASSERT_TRUE(entries);
    QStringList expected, recorded;
    for (int n = copies; n >= 1; --n)
        expected << QStringLiteral("swap-%1").arg(n);
    for (const ClipItem& entry : *entries) {
        const QString text = entry.text.toString();
        if (!text.startsWith(QLatin1String("swap-")))
            continue;
        recorded << text;
        // Its rich text was answered after the next copy had been made: not this copy's.
        if (text != last) {
            EXPECT_FALSE(entry.richFile().has_value()) << text.toStdString();
        }
    }
    EXPECT_EQ(recorded.join(u' ').toStdString(), expected.join(u' ').toStdString());
}
