/*
 * Gives tests a private home, a wait that keeps the event loop turning, fixture paths, and a
 * second run of a test with freed memory filled. ScopedHome changes this process's environment, so
 * it must exist before the code under test looks up its folders. The second run changes only its
 * child's environment, where a marker variable keeps the child from starting another.
 */
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace larkspan::test {

namespace {
// The index here is shared with m_saved and m_had, so the three arrays must keep the same length.
const char* const kVars[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
}

ScopedHome::ScopedHome()
{
    for (int i = 0; i < 5; ++i) {
        // qgetenv() returns an empty value for an unset variable as well, so whether it was set is
        // kept apart.
        m_had[i] = qEnvironmentVariableIsSet(kVars[i]);
        m_saved[i] = qgetenv(kVars[i]);
    }
    const QString root = m_dir.path();
    QDir().mkpath(root + "/.local/share");
    QDir().mkpath(root + "/.config");
    QDir().mkpath(root + "/.cache");
    QDir().mkpath(root + "/.local/state");
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/.cache").toUtf8());
    qputenv("XDG_STATE_HOME", (root + "/.local/state").toUtf8());
    // In test mode QStandardPaths would use its own test folders instead of the XDG variables set
    // above.
    QStandardPaths::setTestModeEnabled(false);
}

ScopedHome::~ScopedHome()
{
    for (int i = 0; i < 5; ++i) {
        if (m_had[i])
            qputenv(kVars[i], m_saved[i]);
        else
            qunsetenv(kVars[i]);
    }
}

QString ScopedHome::dataHome() const
{
    return m_dir.path() + "/.local/share";
}
QString ScopedHome::configHome() const
{
    return m_dir.path() + "/.config";
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Asks once more, since the condition may have come true after the loop's own check.
        // `done` therefore runs at least once, even with a timeout of 0, and must bear repeated
        // calls.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending; the pause keeps the loop from
        // using a whole processor.
        QThread::msleep(2);
    }
    return true;
}

QString fixturePath(const QString& name)
{
#ifdef LARKSPAN_TEST_FIXTURES
    return QStringLiteral(LARKSPAN_TEST_FIXTURES) + "/" + name;
#else
    return name;
#endif
}

bool ranAgainWithFreedMemoryFilled()
{
    if (qEnvironmentVariableIsSet("LARKSPAN_FREED_FILLED"))
        return false;
    // Null outside a running test, so this may be called only from a test's body.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LARKSPAN_FREED_FILLED"), QStringLiteral("1"));
    // glibc: freed blocks bypass its per-thread cache and are filled.
    environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
    environment.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    // AddressSanitizer: freed blocks are filled.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept: `detect_leaks=0` becomes
    // `detect_leaks=0:max_free_fill_size=65536:free_fill_byte=165`.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? QString() : QStringLiteral(":"))
                           + QStringLiteral("max_free_fill_size=65536:free_fill_byte=165"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    // Also false when the child could not start, which is then recorded as a failure too.
    const bool ended = run.waitForFinished(120000);
    EXPECT_TRUE(ended) << "the run with filled freed memory did not end within 120 s";
    if (ended) {
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << "the run with filled freed memory crashed";
        EXPECT_EQ(run.exitCode(), 0);
    } else {
        run.kill();
        run.waitForFinished();
    }
    return true;
}

} // namespace larkspan::test
