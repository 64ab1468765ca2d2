#include "shortcuts/ShortcutRunner.h"

#include "shortcuts/AutomationSupervisor.h"
#include "support/EventLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace larkspan {

// One automation run: its process, its private folder and input file, its timers.
struct ShortcutRunner::Run {
    QString name;
    QString folder;
    QString input;
    pid_t pid = -1; // the supervisor (AutomationSupervisor.h)
    int pidfd = -1;
    std::unique_ptr<QSocketNotifier> exitNotifier; // readable once the process has ended
    QTimer exitPoll;                               // where the kernel has no pidfds
    QTimer deadline;
    QTimer grace;
    bool timedOut = false;
    bool finished = false;

    ~Run()
    {
        exitNotifier.reset();
        if (pidfd >= 0)
            ::close(pidfd);
        if (!input.isEmpty())
            QFile::remove(input);
        if (!folder.isEmpty())
            QDir().rmdir(folder);
    }
};

namespace {

// Owned by this user and writable by nobody else: the only files and folders run from.
bool ownedAndPrivate(const struct stat& info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

const QString kRunPrefix = QStringLiteral("larkspan-automation-");
// How long after its grace the supervisor may take to end everything before the group is killed.
constexpr std::chrono::milliseconds kSupervisorSlack{2000};
// Far longer than a run may last (its time limit and the grace after it).
constexpr std::chrono::seconds kLeftoverAge{600};

// Removes a run's folder and the input file in it (nothing else is ever made there).
void removeRunFolder(const QString& path)
{
    QDir folder(path);
    for (const QString& name : folder.entryList({QStringLiteral("input-*.txt")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
    QDir().rmdir(path);
}

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Signals the automation's whole process group, so helpers it started stop with it.
void signalGroup(pid_t pid, int signal)
{
    if (pid > 0 && ::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

// Reaps `pid` when it has ended; its wait status, or none while it runs.
std::optional<int> reaped(pid_t pid)
{
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == pid)
        return status;
    if (got < 0)
        return 0; // already gone (reaped elsewhere): counts as ended
    return std::nullopt;
}

} // namespace

ShortcutRunner::ShortcutRunner(QString folder, EventLog* log, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_log(log), m_temporary(defaultTemporaryFolder())
{
    sweepLeftovers(m_temporary);
    // Where earlier versions put them.
    sweepLeftovers(QDir::tempPath());
}

QString ShortcutRunner::defaultTemporaryFolder()
{
    // Without a runtime folder (no session set it up) the temporary folder stands in.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/larkspan-automations");
}

void ShortcutRunner::setTemporaryFolder(const QString& folder)
{
    m_temporary = folder;
    sweepLeftovers(folder);
}

int ShortcutRunner::sweepLeftovers(const QString& folder)
{
    // "larkspan-automation-<pid>-XXXXXX" of a process that has ended, or the older
    // "larkspan-automation-XXXXXX" that named no process; only folders of this user's.
    static const QRegularExpression name(QStringLiteral("^larkspan-automation-(?:(\\d+)-)?[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QStringList entries = QDir(folder).entryList({kRunPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = name.match(entry);
        if (!match.hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + entry;
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (!match.captured(1).isEmpty() && (pid == ::getpid() || !processGone(pid)))
            continue;
        // The older form names no process: only one older than any run can last is left over.
        if (match.captured(1).isEmpty() && ::time(nullptr) - info.st_mtime < kLeftoverAge.count())
            continue;
        removeRunFolder(path);
        ++removed;
    }
    return removed;
}

ShortcutRunner::~ShortcutRunner()
{
    m_waiting.clear();
    for (Run* run : std::exchange(m_running, {})) {
        run->exitNotifier.reset();
        if (run->pid > 0 && !reaped(run->pid)) {
            // The supervisor kills everything at once and ends; failing that, the group is killed.
            ::kill(run->pid, SIGUSR1);
            bool gone = false;
            for (int i = 0; i < 100 && !gone; ++i) {
                gone = reaped(run->pid).has_value();
                if (!gone)
                    QThread::msleep(10);
            }
            if (!gone) {
                signalGroup(run->pid, SIGKILL);
                int status = 0;
                while (::waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
        delete run;
    }
    qDeleteAll(std::exchange(m_retired, {}));
}

std::optional<QString> ShortcutRunner::nameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name.toUtf8().size() > NAME_MAX)
        return QStringLiteral("the name is too long for a file name");
    if (name.contains(QLatin1Char('/')) || name.contains(QStringLiteral("..")) || name.startsWith(QLatin1Char('-'))
        || name == QLatin1String("."))
        return QStringLiteral("it is not a plain file name");
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("it holds control characters");
    return std::nullopt;
}

void ShortcutRunner::record(const QString& name, const QString& what)
{
    if (m_log)
        m_log->record(QStringLiteral("automation “") + name + QStringLiteral("”: ") + what);
}

void ShortcutRunner::launch(const QString& name, const QString& text)
{
    if (auto problem = nameProblem(name)) {
        // The name is shown without its control characters.
        QString shown = name.left(80);
        shown.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        record(shown, QStringLiteral("not run: ") + *problem);
        Q_EMIT runEnded(name);
        return;
    }
    if (m_running.size() < kMaxRunning) {
        start(Pending{name, text});
        return;
    }
    if (qsizetype(m_waiting.size()) >= kMaxWaiting) {
        record(name, QStringLiteral("not run: too many automations were already waiting"));
        Q_EMIT runEnded(name);
        return;
    }
    m_waiting.push_back(Pending{name, text});
}

std::optional<QString> ShortcutRunner::executable(const QString& name)
{
    struct stat info { };
    const QByteArray folder = QFile::encodeName(m_folder);
    if (::lstat(folder.constData(), &info) != 0) {
        record(name, QStringLiteral("not run: there is no automations folder ") + m_folder);
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode) || !ownedAndPrivate(info)) {
        record(name, QStringLiteral("not run: the automations folder must be a folder of yours that only you can "
                                    "change (chmod go-w)"));
        return std::nullopt;
    }
    const QString path = m_folder + QLatin1Char('/') + name;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        record(name, QStringLiteral("not run: there is no such file in the automations folder"));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        record(name, QStringLiteral("not run: it is not a regular file"));
        return std::nullopt;
    }
    if (!ownedAndPrivate(info)) {
        record(name, QStringLiteral("not run: the file must be yours and only you may change it (chmod go-w)"));
        return std::nullopt;
    }
    if ((info.st_mode & S_IXUSR) == 0) {
        record(name, QStringLiteral("not run: the file is not executable (chmod u+x)"));
        return std::nullopt;
    }
    return path;
}

void ShortcutRunner::start(const Pending& pending)
{
    const std::optional<QString> program = executable(pending.name);
    if (!program) {
        Q_EMIT runEnded(pending.name);
        return;
    }
    auto run = std::make_unique<Run>();
    run->name = pending.name;

    // In the temporary folder (made 0700 when missing), a folder only this user can enter, named
    // after this process, and in it a file created 0600 from the start. A run's folder that
    // outlives the process is swept at the next start.
    const QByteArray temporary = QFile::encodeName(m_temporary);
    struct stat place { };
    if ((::mkdir(temporary.constData(), 0700) != 0 && errno != EEXIST) || ::lstat(temporary.constData(), &place) != 0
        || !S_ISDIR(place.st_mode)) {
        record(pending.name, QStringLiteral("not run: there is no folder for its input file at ") + m_temporary);
        Q_EMIT runEnded(pending.name);
        return;
    }
    QByteArray folderTemplate = QFile::encodeName(m_temporary + QLatin1Char('/') + kRunPrefix
                                                  + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(folderTemplate.data())) {
        record(pending.name, QStringLiteral("not run: no temporary folder could be made"));
        Q_EMIT runEnded(pending.name);
        return;
    }
    run->folder = QFile::decodeName(folderTemplate);
    QByteArray fileTemplate = folderTemplate + "/input-XXXXXX.txt";
    const int fd = ::mkstemps(fileTemplate.data(), 4);
    if (fd < 0) {
        record(pending.name, QStringLiteral("not run: its input file could not be made"));
        Q_EMIT runEnded(pending.name);
        return;
    }
    run->input = QFile::decodeName(fileTemplate);
    const bool written = writeAll(fd, pending.text.toUtf8());
    ::close(fd);
    if (!written) {
        record(pending.name, QStringLiteral("not run: its input file could not be written"));
        Q_EMIT runEnded(pending.name);
        return;
    }

    // Under a supervisor that ends everything the automation started when it is stopped, also
    // what left its process group, and that ends by itself a while after the time limit, or when
    // this process ends (AutomationSupervisor.h).
    const StartedAutomation started =
        startAutomation(QFile::encodeName(*program), QFile::encodeName(run->input), int(m_grace.count()),
                        int((m_timeLimit + kSupervisorSlack).count()));
    if (started.supervisor < 0) {
        record(pending.name,
               QStringLiteral("could not start: ") + QString::fromLocal8Bit(std::strerror(started.error)));
        Q_EMIT runEnded(pending.name);
        return;
    }
    Run* r = run.release();
    r->pid = started.supervisor;
    m_running.append(r);

    auto exited = [this, r] {
        const std::optional<int> status = reaped(r->pid);
        if (!status)
            return;
        r->pid = -1;
        if (!r->timedOut) {
            if (WIFSIGNALED(*status))
                record(r->name, QStringLiteral("ended by a signal"));
            else if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0)
                record(r->name, QStringLiteral("ended with exit status ") + QString::number(WEXITSTATUS(*status)));
        }
        ended(r);
    };
    r->pidfd = int(::syscall(SYS_pidfd_open, r->pid, 0));
    if (r->pidfd >= 0) {
        r->exitNotifier = std::make_unique<QSocketNotifier>(r->pidfd, QSocketNotifier::Read);
        connect(r->exitNotifier.get(), &QSocketNotifier::activated, this, exited);
    } else {
        connect(&r->exitPoll, &QTimer::timeout, this, exited);
        r->exitPoll.start(100);
    }
    r->deadline.setSingleShot(true);
    r->grace.setSingleShot(true);
    connect(&r->deadline, &QTimer::timeout, this, [this, r] {
        r->timedOut = true;
        record(r->name, QStringLiteral("stopped: still running after %1 s").arg(m_timeLimit.count() / 1000.0));
        signalGroup(r->pid, SIGTERM);
        r->grace.start(m_grace + kSupervisorSlack);
    });
    // The supervisor kills what is left after the grace; should it not be done a while later, the
    // group is killed from here.
    connect(&r->grace, &QTimer::timeout, this, [r] { signalGroup(r->pid, SIGKILL); });
    r->deadline.start(m_timeLimit);
}

void ShortcutRunner::ended(Run* run)
{
    if (run->finished || !m_running.contains(run))
        return;
    run->finished = true;
    run->deadline.stop();
    run->grace.stop();
    run->exitPoll.stop();
    run->exitNotifier.reset();
    m_running.removeOne(run);
    QFile::remove(std::exchange(run->input, QString()));
    QDir().rmdir(std::exchange(run->folder, QString()));
    const QString name = run->name;
    // Deleted once its own signal has returned.
    m_retired.append(run);
    QTimer::singleShot(0, this, [this, run] {
        if (m_retired.removeOne(run))
            delete run;
    });
    Q_EMIT runEnded(name);
    startWaiting();
}

void ShortcutRunner::startWaiting()
{
    while (m_running.size() < kMaxRunning && !m_waiting.empty()) {
        const Pending next = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(next);
    }
}

} // namespace larkspan
