/*
 * Runs small shell scripts as real child processes through `ShortcutRunner` and judges them by
 * what they leave: files the scripts write, event lines, `/proc` entries and the input folder. A
 * test writes a script, launches it by name, waits until the count of `runEnded` signals is high
 * enough and then reads the results. Refused launches follow the same path but are checked without
 * waiting. Two tests step outside the fixture's runner: one calls `startAutomation` directly to
 * outlive its starter, the other builds a runner on the default input folder.
 */
#include "shortcuts/AutomationSupervisor.h"
#include "shortcuts/ShortcutRunner.h"
#include "support/EventLog.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace larkspan::test {
namespace {

using namespace std::chrono_literals;

// Automations written as small shell scripts into a private automations folder.
class ShortcutRunnerTest : public ::testing::Test {
protected:
    // Declared first because the three paths below are built from it. Members are destroyed in
    // reverse order, so the runner goes before the event log it points to and before the folders
    // are removed.
    QTemporaryDir temp;
    QString folder = temp.path() + QStringLiteral("/automations");
    QString scratch = temp.path() + QStringLiteral("/tmp");
    QString out = temp.path() + QStringLiteral("/out");
    EventLog events{std::nullopt};
    std::unique_ptr<ShortcutRunner> runner;
    // Counts every `runEnded` since `SetUp`, whether the automation ran or was refused.
    int ended = 0;

    // The folder is closed to others (0700) before any launch, since a folder that others can
    // write to makes the runner refuse everything in it.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(scratch));
        ASSERT_TRUE(QDir().mkpath(out));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        runner = std::make_unique<ShortcutRunner>(folder, &events);
        // Input files go to a folder of the test's own, so `scratchEmpty` can tell whether a run
        // cleaned up after itself.
        runner->setTemporaryFolder(scratch);
        QObject::connect(runner.get(), &ShortcutRunner::runEnded, runner.get(), [this] { ++ended; });
    }

    // Writes an executable script with its `#!` line. The mode is set with chmod after closing, so
    // the umask can't take bits away: the 0777 one test asks for really is 0777.
    void script(const QString& name, const QByteArray& body, mode_t mode = 0700)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    }

    // `count` is a running total for the whole test, not the number of further ends: a second
    // launch is awaited with 2.
    bool waitForEnds(int count)
    {
        return waitUntil([&] { return ended >= count; }, 20000);
    }
    // The newest event without its time, so tests can compare whole sentences; empty when nothing
    // has been logged.
    QString lastEvent() const
    {
        const QStringList lines = events.recent(1);
        return lines.isEmpty() ? QString() : lines.first().mid(EventLog::timePrefixLength);
    }
    bool scratchEmpty() const { return QDir(scratch).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(); }
    // A file that can't be opened reads as "<missing>", which keeps it apart from one that is
    // there but empty. It also has no final newline, so the loops that wait for a complete line
    // keep waiting.
    QByteArray read(const QString& name) const
    {
        QFile file(out + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

// The script copies its input out while it runs, because the input file and its folder are gone by
// the time the test can look.
TEST_F(ShortcutRunnerTest, RunsWithTheTextInAPrivateFileThatIsGoneAfterwards)
{
    // Records the text, the file's mode and its folder's mode, and its arguments.
    script(QStringLiteral("keep text"), "cat \"$1\" > '" + out.toUtf8()
                                            + "/text'\n"
                                              "stat -c %a \"$1\" > '"
                                            + out.toUtf8()
                                            + "/mode'\n"
                                              "stat -c %a \"$(dirname \"$1\")\" > '"
                                            + out.toUtf8()
                                            + "/folder'\n"
                                              "echo $# > '"
                                            + out.toUtf8() + "/count'\n");
    // The text holds a command substitution, a semicolon and backquotes: had it passed through a
    // shell on its way, it would not come back unchanged.
    runner->launch(QStringLiteral("keep text"), QStringLiteral("Grüße; $(rm -rf /) `x`"));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(QString::fromUtf8(read(QStringLiteral("text"))), QStringLiteral("Grüße; $(rm -rf /) `x`"));
    EXPECT_EQ(read(QStringLiteral("mode")), "600\n");
    EXPECT_EQ(read(QStringLiteral("folder")), "700\n");
    EXPECT_EQ(read(QStringLiteral("count")), "1\n");
    EXPECT_TRUE(scratchEmpty());
    EXPECT_TRUE(events.recent(5).isEmpty());

    // A null text still starts the automation. The script's redirection replaces the first run's
    // output, so an empty result can't be left over from before.
    runner->launch(QStringLiteral("keep text"), QString());
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_EQ(read(QStringLiteral("text")), "");
}

TEST_F(ShortcutRunnerTest, AFailingAutomationLeavesAnEventLine)
{
    script(QStringLiteral("fails"), "exit 3\n");
    // A non-zero exit still counts as an end and still clears the input; the event line is what
    // differs from a run that went well.
    runner->launch(QStringLiteral("fails"), QStringLiteral("x"));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(lastEvent(), QStringLiteral("automation “fails”: ended with exit status 3"));
    EXPECT_TRUE(scratchEmpty());
}

TEST_F(ShortcutRunnerTest, OneThatIgnoresTerminationIsKilledAndReaped)
{
    // `trap '' TERM` makes the shell ignore SIGTERM, so only SIGKILL can end the loop.
    script(QStringLiteral("stubborn"), "trap '' TERM\necho $$ > '" + out.toUtf8()
                                           + "/pid'\n"
                                             "while :; do sleep 0.05; done\n");
    // The first value is the time limit, the second the grace before the kill. The event below
    // names only the first: 0.4 s, not 0.7 s.
    runner->setTimeLimit(400ms, 300ms);
    runner->launch(QStringLiteral("stubborn"), QStringLiteral("x"));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(lastEvent(), QStringLiteral("automation “stubborn”: stopped: still running after 0.4 s"));
    const QByteArray pid = read(QStringLiteral("pid")).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Reaped: not even a zombie is left.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    EXPECT_EQ(runner->runningCount(), 0);
    EXPECT_TRUE(scratchEmpty());
}

// What an automation started ends with it when it is stopped, also a process that left its
// process group (setsid) or was left behind by a parent that exited.
TEST_F(ShortcutRunnerTest, StoppingAnAutomationEndsEverythingItStarted)
{
    // Two ways out. The first child gets a session of its own through setsid; the second is
    // started in the background by a shell that exits at once, leaving it without its parent. The
    // escaped `\$\$` survives the middle shell and is expanded by the innermost one, which then
    // writes its own id. `exec` keeps that id for the sleep, so both files name the processes that
    // must end.
    script(QStringLiteral("escapes"), "setsid sh -c 'echo $$ > \"" + out.toUtf8()
                                          + "/escaped\"; exec sleep 30' &\n"
                                            "sh -c 'sh -c \"echo \\$\\$ > "
                                          + out.toUtf8()
                                          + "/orphan; exec sleep 30\" & exit 0'\n"
                                            "trap '' TERM\n"
                                            "while :; do sleep 0.05; done\n");
    // Long enough for the script to start both before it is stopped on a machine that other tests
    // keep busy.
    runner->setTimeLimit(2500ms, 300ms);
    runner->launch(QStringLiteral("escapes"), QStringLiteral("x"));
    // The final newline shows that the whole id has been written; without it, half a number could
    // be taken for a process.
    ASSERT_TRUE(waitUntil(
        [&] { return read(QStringLiteral("escaped")).endsWith('\n') && read(QStringLiteral("orphan")).endsWith('\n'); },
        10000));
    const QByteArray escaped = read(QStringLiteral("escaped")).trimmed();
    const QByteArray orphan = read(QStringLiteral("orphan")).trimmed();
    // Both must be seen alive first, or their absence later would prove nothing.
    ASSERT_TRUE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(escaped)));
    ASSERT_TRUE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(orphan)));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(lastEvent(), QStringLiteral("automation “escapes”: stopped: still running after 2.5 s"));
    // Polled, because a killed process keeps its `/proc` entry until its parent has reaped it,
    // which may come after the run's end is reported.
    EXPECT_TRUE(waitUntil(
        [&] {
            return !QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(escaped))
                   && !QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(orphan));
        },
        5000))
        << "left running: " << escaped.toStdString() << " " << orphan.toStdString();
    EXPECT_TRUE(scratchEmpty());
}

// An automation that ends on its own may leave a program it opened running (a browser, say).
TEST_F(ShortcutRunnerTest, WhatAnAutomationLeavesWhenItEndsOnItsOwnKeepsRunning)
{
    // The script exits only once the opened program has written its id, so the program is surely
    // running when the automation ends. Its sleep is short, so it goes away by itself if the test
    // stops early.
    script(QStringLiteral("opener"), "setsid sh -c 'echo $$ > \"" + out.toUtf8()
                                         + "/opened\"; exec sleep 5' &\n"
                                           "while [ ! -s '"
                                         + out.toUtf8() + "/opened' ]; do sleep 0.02; done\nexit 0\n");
    runner->launch(QStringLiteral("opener"), QStringLiteral("x"));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_TRUE(events.recent(5).isEmpty());
    const QByteArray opened = read(QStringLiteral("opened")).trimmed();
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_TRUE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(opened)));
    ::kill(opened.toInt(), SIGKILL);
}

TEST_F(ShortcutRunnerTest, NamesThatAreNoPlainFileNameAreRefused)
{
    script(QStringLiteral("ok"), "exit 0\n");
    // Empty, with a slash, starting with a dash, the two dot entries, with a line break, and 300
    // characters long, beyond the 255 bytes a Linux file name usually may have.
    const QStringList refused{
        QString(),           QStringLiteral("../ok"), QStringLiteral("sub/ok"), QStringLiteral("-rf"),
        QStringLiteral("."), QStringLiteral(".."),    QStringLiteral("a\nb"),   QString(300, QLatin1Char('x'))};
    for (const QString& name : refused) {
        EXPECT_NE(ShortcutRunner::nameProblem(name), std::nullopt) << name.toStdString();
        // A refusal is logged and counted before `launch` returns, so nothing is waited for here.
        runner->launch(name, QStringLiteral("x"));
        EXPECT_TRUE(lastEvent().contains(QStringLiteral(": not run: "))) << name.toStdString();
    }
    EXPECT_EQ(ended, refused.size());
    // Spaces are fine: a name only has to be a single file name.
    EXPECT_EQ(ShortcutRunner::nameProblem(QStringLiteral("Send to phone")), std::nullopt);
    EXPECT_TRUE(scratchEmpty());
}

TEST_F(ShortcutRunnerTest, FilesThatMustNotRunAreRefused)
{
    script(QStringLiteral("shared"), "exit 0\n", 0777);
    script(QStringLiteral("plain"), "exit 0\n", 0600);
    // The link leads to `plain`, which isn't executable. The expected event calls it no regular
    // file instead, so the link itself is judged, not its target, and the kind of file is checked
    // before its mode.
    QFile::link(folder + QStringLiteral("/plain"), folder + QStringLiteral("/link"));
    QDir().mkpath(folder + QStringLiteral("/dir"));
    struct Case {
        const char* name;
        const char* event;
    };
    const Case cases[] = {
        {"missing", "automation “missing”: not run: there is no such file in the automations folder"},
        {"shared", "automation “shared”: not run: the file must be yours and only you may change it (chmod go-w)"},
        {"plain", "automation “plain”: not run: the file is not executable (chmod u+x)"},
        {"link", "automation “link”: not run: it is not a regular file"},
        {"dir", "automation “dir”: not run: it is not a regular file"},
    };
    for (const Case& c : cases) {
        runner->launch(QString::fromUtf8(c.name), QStringLiteral("x"));
        EXPECT_EQ(lastEvent(), QString::fromUtf8(c.event));
    }
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    // `plain` was refused above for its mode; now that others can write to the folder, the folder
    // is named instead, so it is checked before the file.
    runner->launch(QStringLiteral("plain"), QStringLiteral("x"));
    EXPECT_TRUE(lastEvent().contains(QStringLiteral("only you can change"))) << lastEvent().toStdString();
    ShortcutRunner nowhere(temp.path() + QStringLiteral("/none"), &events);
    nowhere.launch(QStringLiteral("plain"), QStringLiteral("x"));
    EXPECT_TRUE(lastEvent().contains(QStringLiteral("there is no automations folder")));
    EXPECT_TRUE(scratchEmpty());
}

TEST_F(ShortcutRunnerTest, AtMostFourRunAndThirtyTwoWait)
{
    script(QStringLiteral("nap"), "sleep 0.2\n");
    // One more than can run and wait together, so exactly the last launch is turned away.
    const int total = ShortcutRunner::kMaxRunning + ShortcutRunner::kMaxWaiting + 1;
    for (int i = 0; i < total; ++i)
        runner->launch(QStringLiteral("nap"), QString::number(i));
    // Read straight after the loop, before any nap's end can free a place.
    EXPECT_EQ(runner->runningCount(), ShortcutRunner::kMaxRunning);
    EXPECT_EQ(runner->waitingCount(), ShortcutRunner::kMaxWaiting);
    EXPECT_EQ(lastEvent(), QStringLiteral("automation “nap”: not run: too many automations were already waiting"));
    // The refused launch has already counted as one end, so reaching `total` means that every
    // waiting automation got its turn.
    ASSERT_TRUE(waitForEnds(total));
    EXPECT_EQ(runner->runningCount(), 0);
    EXPECT_TRUE(scratchEmpty());
}

TEST_F(ShortcutRunnerTest, EndingTheRunnerEndsItsAutomations)
{
    // `exec` puts the sleep in the shell's place under the same id, so the file names the process
    // that has to go.
    script(QStringLiteral("long"), "echo $$ > '" + out.toUtf8() + "/pid'\nexec sleep 30\n");
    runner->launch(QStringLiteral("long"), QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return read(QStringLiteral("pid")).endsWith('\n'); }, 10000));
    const QByteArray pid = read(QStringLiteral("pid")).trimmed();
    ASSERT_TRUE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    // Checked with no waiting afterwards: the destructor itself has to stop the automation, reap
    // it and remove its input before it returns.
    runner.reset();
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    EXPECT_TRUE(scratchEmpty());
}

// Whether `pid` still runs: neither gone nor a zombie waiting for whoever became its parent.
bool stillRuns(const QByteArray& pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line reads `id (name) state ...`, and the name may itself hold spaces or brackets, so
    // the state is looked for after the last bracket. In `123 (sleep) Z 1` that bracket is at 10
    // and the state at 12.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

// The supervisor and its automation end when the process that started them ends, also by a
// kill -9, and when the time they were given is up with nobody left to stop them.
TEST_F(ShortcutRunnerTest, TheSupervisorEndsWithItsStarterAndAtItsTimeLimit)
{
    // Here `$1` is not an input file but the path the test passes in, where the script reports its
    // id.
    script(QStringLiteral("long"), "echo $$ > \"$1\"\nexec sleep 120\n");
    const QByteArray program = QFile::encodeName(folder + QStringLiteral("/long"));
    // Empty until the complete line is there, so callers can poll it.
    const auto automationPid = [](const QString& path) {
        QFile file(path);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return text.endsWith('\n') ? text.trimmed() : QByteArray();
    };

    // Started by a stand-in for the app, which is then killed.
    const QString firstOut = out + QStringLiteral("/first");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        ::close(pipeFds[0]);
        // The last argument is 0, while the second half passes 300 and is otherwise started alike:
        // here the starter's death has to end the automation, not its time limit. The child then
        // pauses for good, as it must never return into the test framework.
        const StartedAutomation started = startAutomation(program, QFile::encodeName(firstOut), 200, 0);
        (void)!::write(pipeFds[1], &started.supervisor, sizeof started.supervisor);
        for (;;)
            ::pause();
    }
    ::close(pipeFds[1]);
    // Stays -1 if no id arrives. The test for a positive id matters, since `kill` with -1 would
    // signal every process the user may signal.
    pid_t supervisor = -1;
    const bool told = ::read(pipeFds[0], &supervisor, sizeof supervisor) == ssize_t(sizeof supervisor);
    ::close(pipeFds[0]);
    QByteArray automation;
    const bool started = told && supervisor > 0 && waitUntil([&] {
                             automation = automationPid(firstOut);
                             return !automation.isEmpty();
                         });
    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);
    ASSERT_TRUE(started);
    const QByteArray supervisorPid = QByteArray::number(supervisor);
    // A local result that hides the fixture's counter of the same name; no `ShortcutRunner` takes
    // part in this test.
    const bool ended = waitUntil([&] { return !stillRuns(supervisorPid) && !stillRuns(automation); }, 15000);
    EXPECT_TRUE(ended) << "left running: " << supervisorPid.toStdString() << " " << automation.toStdString();
    // Without this, a failed check would leave a supervisor and a two-minute sleep behind.
    if (!ended) {
        ::kill(supervisor, SIGKILL);
        ::kill(automation.toInt(), SIGKILL);
    }

    // Started here and never stopped from here: it ends by itself after its time.
    const QString secondOut = out + QStringLiteral("/second");
    const StartedAutomation second = startAutomation(program, QFile::encodeName(secondOut), 200, 300);
    ASSERT_GT(second.supervisor, 0);
    ASSERT_TRUE(waitUntil([&] { return !automationPid(secondOut).isEmpty(); }));
    const QByteArray secondAutomation = automationPid(secondOut);
    // This supervisor is a child of the test process, so it stays a zombie until reaped here.
    // `waitpid` returns 0 while it runs and its id just once, so the result is kept for the
    // cleanup below.
    const bool reaped =
        waitUntil([&] { return ::waitpid(second.supervisor, nullptr, WNOHANG) == second.supervisor; }, 15000);
    EXPECT_TRUE(reaped);
    EXPECT_FALSE(stillRuns(secondAutomation));
    if (!reaped) {
        ::kill(secondAutomation.toInt(), SIGKILL);
        ::kill(second.supervisor, SIGKILL);
        ::waitpid(second.supervisor, nullptr, 0);
    }
}

// The input file lives in a private folder under $XDG_RUNTIME_DIR (a memory file system that ends
// with the session), named after this process; what a killed Larkspan left there is swept when
// the next runner is made.
TEST(ShortcutRunnerFolders, InputFilesLiveUnderTheRuntimeFolderAndLeftoversAreSwept)
{
    QTemporaryDir temp;
    const QString runtime = temp.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // Null when the variable was not set, which differs from set but empty; the end of the test
    // uses this to unset it or put the old value back.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    const QString folder = runtime + QStringLiteral("/larkspan-automations");
    EXPECT_EQ(ShortcutRunner::defaultTemporaryFolder(), folder);

    // Left by a Larkspan that was killed (a process id no process has), and by this one.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    // 99999999 is above the highest process id Linux can give out (4194304), so no running process
    // can own this folder.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/larkspan-automation-99999999-AbC123")));
    QFile leftover(folder + QStringLiteral("/larkspan-automation-99999999-AbC123/input-Xy12Zq.txt"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("a copied password");
    leftover.close();
    // Carries the id of a process that is alive, so the sweep has to leave it alone.
    const QString ours = folder + QStringLiteral("/larkspan-automation-%1-DeF456").arg(::getpid());
    ASSERT_TRUE(QDir().mkpath(ours));

    const QString automations = temp.path() + QStringLiteral("/automations");
    ASSERT_TRUE(QDir().mkpath(automations));
    ::chmod(QFile::encodeName(automations).constData(), 0700);
    {
        // Making the runner is enough to sweep: the checks follow at once, with nothing launched.
        // No temporary folder is set either, so the default one is used.
        ShortcutRunner runner(automations, nullptr);
        EXPECT_FALSE(QFile::exists(leftover.fileName()));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/larkspan-automation-99999999-AbC123")));
        EXPECT_TRUE(QFileInfo::exists(ours));

        const QString where = temp.path() + QStringLiteral("/where");
        QFile script(automations + QStringLiteral("/where"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Reports the folder its input lies in. The answer goes outside the runtime folder, where
        // no cleanup touches it.
        script.write("#!/bin/sh\ndirname \"$1\" > '" + where.toUtf8() + "'\n");
        script.close();
        ::chmod(QFile::encodeName(script.fileName()).constData(), 0700);
        int ended = 0;
        QObject::connect(&runner, &ShortcutRunner::runEnded, &runner, [&] { ++ended; });
        runner.launch(QStringLiteral("where"), QStringLiteral("text"));
        ASSERT_TRUE(waitUntil([&] { return ended == 1; }, 20000));
        QFile written(where);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // Only the beginning is compared, up to this process's id, because the rest of the
        // folder's name differs from run to run.
        EXPECT_TRUE(QString::fromUtf8(written.readAll().trimmed())
                        .startsWith(folder + QStringLiteral("/larkspan-automation-%1-").arg(::getpid())));
    }
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
} // namespace larkspan::test
