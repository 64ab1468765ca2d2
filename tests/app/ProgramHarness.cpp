/*
 * Runs the real program as a child process in a home of the test's own and reads its state from
 * outside. The constructor writes the settings, then start() launches the program; restart() ends
 * it and launches it again in the same home. What it recorded is read from its files on disk,
 * unsealed with the key found there, while its printed output collects in m_output.
 */
#include "app/ProgramHarness.h"

#include "app/ProgramFiles.h"
#include "settings/AppDefaults.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "support/AppPaths.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace larkspan::test {

namespace {

// Ends a process still running when the caller gives up early.
struct EndWith {
    // Held by reference, so the guard has to be declared after the process in order to be
    // destroyed first.
    QProcess& process;
    ~EndWith()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

RunningProgram::RunningProgram(const std::function<void(AppSettings&)>& configure, const QString& loggingRules,
                               const QMap<QString, QString>& environment, int descriptors)
    : m_folder(m_home.dataHome() + QStringLiteral("/Larkspan")), m_loggingRules(loggingRules),
      m_descriptors(descriptors)
{
    {
        // The settings must be on disk before the program reads them, so the store lives only in
        // this inner scope. `configure` runs last and can override the welcome flag.
        DefaultsStore defaults(AppDefaults::standardPath(AppPaths::standardConfigFolder()));
        AppSettings settings(defaults, {});
        settings.setHasSeenWelcome(true);
        if (configure)
            configure(settings);
    }
    start(environment);
}

void RunningProgram::start(const QMap<QString, QString>& environment)
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    if (!m_loggingRules.isEmpty())
        variables.insert(QStringLiteral("QT_LOGGING_RULES"), m_loggingRules);
    // Inserted last, so a test's own variables win over the system's and over the logging rules.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        variables.insert(it.key(), it.value());
    m_process.setProcessEnvironment(variables);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (m_descriptors > 0) {
        // Runs in the child between fork and exec, so the test keeps its own limit. The soft limit
        // may not exceed the hard one, hence the minimum: 64 asked with a hard limit of 4096 gives
        // 64.
        m_process.setChildProcessModifier([descriptors = m_descriptors] {
            struct rlimit limit { };
            if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
                limit.rlim_cur = std::min<rlim_t>(rlim_t(descriptors), limit.rlim_max);
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
        });
    }
    m_process.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    m_started = m_process.waitForStarted(10000);
}

bool RunningProgram::restart(const QMap<QString, QString>& environment)
{
    if (terminate(30'000) < 0)
        return false;
    // Keeps the last words of the old run, so m_output spans all runs.
    m_output += m_process.readAll();
    start(environment);
    return m_started;
}

RunningProgram::~RunningProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

const QByteArray& RunningProgram::output()
{
    m_process.waitForReadyRead(0); // also where no event of this thread is handled
    m_output += m_process.readAll();
    return m_output;
}

std::optional<QList<ClipItem>> RunningProgram::savedEntries()
{
    output();
    // The key is looked up only once a history file exists, and is then kept for later calls.
    if (!m_vault && QFile::exists(m_folder + QStringLiteral("/history.json")))
        m_vault = programVault();
    return test::savedEntries(m_folder, m_vault ? &*m_vault : nullptr);
}

std::optional<QStringList> RunningProgram::savedHistory()
{
    savedEntries(); // finds the key
    return savedTexts(m_folder, m_vault ? &*m_vault : nullptr);
}

QString RunningProgram::eventLog() const
{
    QFile file(m_folder + QStringLiteral("/events.log"));
    // A log that does not exist yet reads as empty.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool RunningProgram::saved(const QString& text)
{
    const std::optional<QStringList> texts = savedHistory();
    return texts && texts->contains(text);
}

bool RunningProgram::startRecording()
{
    for (int attempt = 0; attempt < 60 && running(); ++attempt) {
        // Every attempt copies a different text, so finding it proves that this very copy was
        // recorded and not an earlier one.
        const QString text = QStringLiteral("first copy %1").arg(attempt);
        QProcess copy;
        copy.start(QStringLiteral(LARKSPAN_CLIP_OWNER), {QStringLiteral("set"), QStringLiteral("text/plain=") + text});
        const EndWith endCopy{copy};
        if (!waitUntil([&] { return copy.canReadLine() || copy.state() == QProcess::NotRunning; }, 30'000))
            continue;
        if (waitUntil([&] { return saved(text); }, 2000))
            return true;
    }
    return false;
}

qint64 RunningProgram::terminate(int limitMs)
{
    // An id of 0 would make kill() signal the test's whole process group.
    if (!running() || m_process.processId() <= 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    const bool ended = waitUntil(
        [&] {
            // Reading while waiting keeps the program from blocking on a full pipe and so never
            // ending.
            output();
            return m_process.state() == QProcess::NotRunning;
        },
        limitMs);
    // Milliseconds until the end, or -1 if it is still running at the limit.
    return ended ? timer.elapsed() : -1;
}

} // namespace larkspan::test
