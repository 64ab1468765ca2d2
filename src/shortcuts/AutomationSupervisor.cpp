#include "shortcuts/AutomationSupervisor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace larkspan {

namespace {

// Set by the signal handlers of the supervisor (a process of its own: no other thread shares them).
volatile sig_atomic_t g_stop = 0; // 1: end everything, gently first; 2: kill at once
volatile sig_atomic_t g_tick = 0;

void onStop(int signal)
{
    if (signal == SIGUSR1)
        g_stop = 2;
    else if (g_stop == 0)
        g_stop = 1;
}

void onTick(int)
{
    g_tick = 1;
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: waitpid returns to look again
    ::sigaction(signal, &action, nullptr);
}

// Wakes the supervisor every `ms` milliseconds (0: never).
void tickEvery(int ms)
{
    struct itimerval timer { };
    timer.it_interval.tv_sec = ms / 1000;
    timer.it_interval.tv_usec = (ms % 1000) * 1000;
    timer.it_value = timer.it_interval;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

long nowMs()
{
    struct timespec now { };
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The processes already sent SIGTERM (each gets it once).
struct Signalled {
    pid_t pids[1024];
    int count = 0;
    bool contains(pid_t pid) const
    {
        for (int i = 0; i < count; ++i)
            if (pids[i] == pid)
                return true;
        return false;
    }
    void add(pid_t pid)
    {
        if (count < int(sizeof pids / sizeof pids[0]))
            pids[count++] = pid;
    }
};

void signalOne(pid_t pid, int signal, Signalled* once)
{
    if (once && once->contains(pid))
        return;
    ::kill(pid, signal);
    if (once)
        once->add(pid);
}

// Sends `signal` to every child of this process (the automation, and every process that became
// ours when its parent ended), read from /proc/self/task/<pid>/children without allocating; with
// `once`, only to those not sent it before.
void signalChildren(int signal, Signalled* once)
{
    char path[64] = "/proc/self/task/";
    int at = 16;
    char digits[16];
    int n = 0;
    for (long pid = ::getpid(); pid > 0; pid /= 10)
        digits[n++] = char('0' + pid % 10);
    while (n > 0)
        path[at++] = digits[--n];
    for (const char c : "/children")
        path[at++] = c;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    long pid = 0;
    bool inNumber = false;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                pid = pid * 10 + (buffer[i] - '0');
                inNumber = true;
            } else if (inNumber) {
                signalOne(pid_t(pid), signal, once);
                pid = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber)
        signalOne(pid_t(pid), signal, once);
    ::close(fd);
}

void closeDescriptorsAboveStandard()
{
    if (::close_range(3, ~0U, 0) == 0)
        return;
    struct rlimit limit { };
    const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? int(limit.rlim_cur) : 65536;
    for (int fd = 3; fd < last; ++fd)
        ::close(fd);
}

[[noreturn]] void endLike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        struct sigaction action { };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::kill(::getpid(), signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
}

} // namespace

namespace {

void defaultSignals()
{
    handle(SIGTERM, SIG_DFL);
    handle(SIGUSR1, SIG_DFL);
    handle(SIGALRM, SIG_DFL);
    handle(SIGPIPE, SIG_DFL);
    handle(SIGHUP, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void standardStreamsToNull()
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    if (null > 2)
        ::close(null);
}

void writeError(int fd, int error)
{
    while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void supervise(pid_t automation, pid_t parent, int graceMs, int timeLimitMs);

} // namespace

StartedAutomation startAutomation(const QByteArray& program, const QByteArray& argument, int graceMs, int timeLimitMs)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {-1, errno};
    // Everything the children use is made before the fork: after it, only async-signal-safe calls.
    QByteArray programPath = program, argumentText = argument;
    char* const argv[] = {programPath.data(), argumentText.data(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return {-1, error};
    }
    if (child == 0) {
        ::close(report[0]);
        defaultSignals();
        ::setpgid(0, 0);
        standardStreamsToNull();
        const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
        pid_t automation = 0;
        if (subreaper) {
            handle(SIGTERM, onStop);
            handle(SIGUSR1, onStop);
            handle(SIGALRM, onTick);
            handle(SIGHUP, onTick); // the starting thread ended: look whether its process did
            // Ends with whatever started it; set before looking, so that no ending goes unseen.
            ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
            if (::getppid() != parent)
                ::_exit(127); // nobody waits for it any more: nothing runs
            const pid_t supervisor = ::getpid();
            automation = ::fork();
            if (automation < 0) {
                writeError(report[1], errno);
                ::_exit(127);
            }
            if (automation == 0) {
                defaultSignals();
                ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
                if (::getppid() != supervisor)
                    ::_exit(127);
            }
        }
        if (automation == 0) {
            if (!subreaper) {
                // No supervisor: the automation itself is killed when its starter ends.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
                if (::getppid() != parent)
                    ::_exit(127);
            }
            ::execv(argv[0], argv);
            writeError(report[1], errno);
            ::_exit(127);
        }
        supervise(automation, parent, graceMs, timeLimitMs); // closes the report pipe with the rest
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof error)) {
        // It never ran: its process (and the supervisor) end at once.
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return {-1, error};
    }
    return {child, 0};
}

namespace {

[[noreturn]] void supervise(pid_t automation, pid_t parent, int graceMs, int timeLimitMs)
{
    const pid_t supervisor = ::getpid();
    const long endAt = timeLimitMs > 0 ? nowMs() + timeLimitMs : 0;
    // The supervisor. Only the automation may hold the runner's start-up pipe and the rest.
    closeDescriptorsAboveStandard();
    int automationStatus = 0;
    bool automationEnded = false;
    bool stopping = false;
    long killAt = 0;
    Signalled terminated;
    // A stop that comes just before waitpid() below waits no longer than this.
    tickEvery(200);
    for (;;) {
        // Its starter ended (then it has another parent now), or its time is up: stop as asked to.
        if (g_stop == 0 && (::getppid() != parent || (endAt > 0 && nowMs() >= endAt)))
            g_stop = 1;
        if (g_stop && !stopping) {
            stopping = true;
            killAt = nowMs() + (g_stop == 2 ? 0 : graceMs);
            ::kill(-supervisor, SIGTERM); // the group (this process handles it)
            terminated.add(automation);
            // Processes left without a parent become ours without a word: look again and again.
            tickEvery(50);
        }
        if (stopping) {
            g_tick = 0;
            // Killed one by one, never as a group: this process is in the group.
            if (g_stop == 2 || nowMs() >= killAt)
                signalChildren(SIGKILL, nullptr);
            else
                signalChildren(SIGTERM, &terminated);
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == automation) {
            automationStatus = status;
            automationEnded = true;
            // Ended on its own: what it leaves running is not ours to end.
            if (!stopping)
                endLike(automationStatus);
            continue;
        }
        if (ended > 0 || errno == EINTR)
            continue;
        break; // no child is left
    }
    endLike(automationEnded ? automationStatus : SIGKILL);
}

} // namespace

} // namespace larkspan
