#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace larkspan {

class EventLog;

// Runs the user's own automations for copy rules. An automation named N is the executable file N
// in the automations folder ($XDG_CONFIG_HOME/Larkspan/automations); it is started directly (never
// through a shell) with one argument, the path of a file holding the text (0600, in a private
// folder under $XDG_RUNTIME_DIR), and gets at most kTimeLimit. Nothing is reported to the user: every failure is one
// line in the event log. Main thread only; no thread ever waits for an automation.
class ShortcutRunner : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRunning = 4;
    static constexpr int kMaxWaiting = 32;
    static constexpr std::chrono::milliseconds kTimeLimit{60000};
    // Between asking an automation to stop and ending it.
    static constexpr std::chrono::milliseconds kGrace{3000};

    ShortcutRunner(QString folder, EventLog* log, QObject* parent = nullptr);
    // Ends every automation still running (they are killed and reaped) and removes their files.
    ~ShortcutRunner() override;

    // Starts the automation `name` with `text`, or queues it while kMaxRunning run; returns at once.
    void launch(const QString& name, const QString& text);

    QString folder() const { return m_folder; }
    int runningCount() const { return int(m_running.size()); }
    int waitingCount() const { return int(m_waiting.size()); }

    void setTimeLimit(std::chrono::milliseconds limit, std::chrono::milliseconds grace)
    {
        m_timeLimit = limit;
        m_grace = grace;
    }

    // Why a name cannot be an automation's file name, or none when it can.
    static std::optional<QString> nameProblem(const QString& name);

    // Where the input files go (made 0700 when missing): a private folder is made in it for each
    // run. By default defaultTemporaryFolder(). Setting it sweeps
    // the leftovers there.
    void setTemporaryFolder(const QString& folder);
    // "larkspan-automations" in $XDG_RUNTIME_DIR, a memory file system that ends with the session
    // (in the temporary folder when that is not set).
    static QString defaultTemporaryFolder();
    // Removes the run folders (and their input files) in `folder` that a process no longer running
    // left behind, a killed Larkspan's; gives how many. Done for the default folder (and for the
    // temporary folder, where earlier versions put them) when a runner is made.
    static int sweepLeftovers(const QString& folder);

Q_SIGNALS:
    // A run ended (or never started); its input file is gone by now.
    void runEnded(const QString& name);

private:
    struct Run;
    struct Pending {
        QString name;
        QString text;
    };

    void start(const Pending& pending);
    void ended(Run* run);
    void startWaiting();
    void record(const QString& name, const QString& what);
    // The executable's path, or none with the reason recorded.
    std::optional<QString> executable(const QString& name);

    QString m_folder;
    EventLog* m_log;
    QString m_temporary;
    std::chrono::milliseconds m_timeLimit = kTimeLimit;
    std::chrono::milliseconds m_grace = kGrace;
    QList<Run*> m_running;
    QList<Run*> m_retired; // ended, deleted on the next turn of the event loop
    std::deque<Pending> m_waiting;
};

} // namespace larkspan
