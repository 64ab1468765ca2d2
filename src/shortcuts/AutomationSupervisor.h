#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace larkspan {

// Starting an automation so that ending it ends everything it started, also what left its
// process group (setsid) or was left behind by a parent that exited.
//
// The child becomes a process group of its own and a "subreaper" (PR_SET_CHILD_SUBREAPER): every
// process its descendants leave without a parent becomes its child instead of init's. It then
// forks: the new process returns and goes on to exec the automation (it dies with the
// supervisor), while the child stays as the automation's supervisor and never returns. The
// supervisor waits for the automation and exits with its status (a signal that ended it ends the
// supervisor too); whatever the automation left running when it ended normally is left alone, as
// before. When the supervisor is asked to stop (SIGTERM, the time limit), it passes SIGTERM to its
// process group and to every process that has become its child, and after `graceMs` it kills all
// of them, again and again as processes whose parents died become its children, until none is
// left. SIGUSR1 skips the grace. Only async-signal-safe calls are made after the fork.
//
// The supervisor stops the same way by itself when the process that started it ends, however it
// ends (a kill -9 included): the kernel tells it at once (PR_SET_PDEATHSIG), and it also looks
// at its parent every 200 ms, since that signal comes when the starting *thread* ends, which it
// then takes only as a reason to look. It also stops by itself once `timeLimitMs` have passed, so
// no automation runs on for ever when nobody is left to stop it.
//
// Without a subreaper (the kernel refuses it) the automation runs as a plain new process group,
// killed when the starting thread ends.
// The process is started with fork() here, not by QProcess, which may start children with vfork()
// semantics (the parent waits until the child execs, which the supervisor never does).
struct StartedAutomation {
    pid_t supervisor = -1; // the process to wait for and signal; -1 when it could not start
    int error = 0;         // errno of what failed (the exec of the automation included)
};
// Starts `program` with the one argument `argument` and the standard streams on /dev/null.
// Blocks only until the automation's exec has succeeded or failed. Call it from a thread that
// lives as long as the process (the main thread). `timeLimitMs` 0: no limit of its own.
StartedAutomation startAutomation(const QByteArray& program, const QByteArray& argument, int graceMs, int timeLimitMs);

} // namespace larkspan
