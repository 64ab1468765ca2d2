#pragma once

#include "base/Clock.h"
#include "platform/IntentBus.h"
#include "settings/APIGrant.h"
#include "shortcuts/AutomationIntents.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class LocalAPILog;
class Prompter;

// The gate between other programs and the automation intents. Answers only while sharing with
// other apps is on, and only programs the user approved: the caller is told by the process behind
// its connection, named by the connector's origin rule, and must hold an unexpired grant for that
// origin (the connector's grants, with their scope). A caller without one makes Larkspan ask the
// user once; its calls wait for the answer, at most kPromptSeconds. The bus records the process of
// a connection once, when it connects: that process may since have become another program (exec)
// or its id another process's, so the process names a program well enough for a question but
// cannot be trusted with the history or its recording. A connection whose process is known to have
// changed (the bus layer tells) is refused outright. Every call that reads is asked about (grants
// made here ask every time); calls that only add, pause, resume or clear are asked about once per
// connection, and rest on that answer and the grant while the connection lasts. One question is
// open at a time; a program whose question was refused or went unanswered waits kRetrySeconds
// before it may ask again, so that it cannot keep the others from their turn. Main thread only.
class IntentBroker : public QObject, public IntentHandler {
    Q_OBJECT

public:
    // The origin of a process (the program the user would name), or none.
    using Identify = std::function<std::optional<QString>(qint64 pid)>;
    // The name of the running process behind an origin that is no file to show (a program run from
    // memory or from a deleted file); empty when there is none.
    using ProcessName = std::function<QString(qint64 pid, const QString& origin)>;

    static constexpr int kPromptSeconds = 20;
    static constexpr int kRetrySeconds = 60;
    // Connections remembered as answered for; the oldest are forgotten first.
    static constexpr qsizetype kMaxConnections = 256;
    // Calls of one program that may wait for the same question.
    static constexpr qsizetype kMaxWaiting = 16;

    static const QString kTurnedOff;
    static const QString kUnknownCaller;

    IntentBroker(AutomationIntents& intents, ClipboardStore& store, AppSettings& settings, LocalAPILog& log,
                 Prompter& prompter, Clock& clock, QObject* parent = nullptr);
    ~IntentBroker() override;

    void setIdentify(Identify identify) { m_identify = std::move(identify); }
    void setProcessName(ProcessName processName) { m_processName = std::move(processName); }
    // The connector's origin rule over /proc, with the process checked to be the same afterwards.
    static std::optional<QString> originOf(qint64 pid);
    // The command name (/proc/PID/comm) of the process in the caller's chain whose program is
    // `origin`.
    static QString processNameOf(qint64 pid, const QString& origin);

    void perform(const IntentBusCall& call, std::function<void(IntentBusReply)> reply) override;

    bool isAsking() const { return m_question != nullptr; }
    // The program is quitting (done by itself when the application is about to quit): the open
    // question goes, and its callers are told that Larkspan quit.
    void closeQuestions();
    static const QString kQuit;

    // The approval question for a program.
    static QString approvalMessage(const QString& name);
    static QString approvalInformation(const QString& program);
    static const QString kProcessChanged;
    // Every question about a bus caller says what the answer rests on: the bus tells only which
    // process opened the connection, and a program that became that process (exec, a library
    // preloaded into it) or was handed the connection looks the same.
    static const QString kHolderUnchecked;

private:
    using Reply = std::function<void(IntentBusReply)>;
    struct Waiter {
        IntentCall call;
        QString method;
        Reply reply;
        QString connection;
    };
    struct Question {
        quint64 id = 0; // answers and timers are matched by it, never by address
        QString origin;
        QString name;
        bool forOne = false;  // about one call (a read, or the first change over a connection)
        bool expired = false; // past the time limit: its waiters were refused
        QList<Waiter> waiters;
        TimerHandle timer;
        std::function<void()> close; // takes the question off the screen
    };

    std::optional<APIGrant> grantFor(const QString& origin);
    void askApproval(const QString& origin, const QString& name, const QString& program, Waiter waiter);
    void approvalAnswered(quint64 question, std::optional<APIApproval> approval);
    void run(const APIGrant& grant, Waiter waiter);
    void askOne(const APIGrant& grant, Waiter waiter, bool reads);
    void trust(const QString& connection, const QString& origin);
    bool isTrusted(const QString& connection, const QString& origin) const;
    // Refuses (true) while the origin must wait after its last question; else false.
    bool waitsItsTurn(const QString& origin, const QString& name, const Waiter& waiter);
    void holdBack(const QString& origin);
    // Refuses (true) while another question is open.
    bool refuseWhileAsking(const QString& name, const Waiter& waiter);
    void finish(const APIGrant& grant, const Waiter& waiter);
    void expire(quint64 question);
    Question& openQuestion(const QString& origin, const QString& name, bool forOne);
    void refuse(const QString& tool, const Waiter& waiter, const QString& outcome, const QString& message);

    AutomationIntents& m_intents;
    ClipboardStore& m_store;
    AppSettings& m_settings;
    LocalAPILog& m_log;
    Prompter& m_prompter;
    Clock& m_clock;
    Identify m_identify;
    ProcessName m_processName;
    QHash<QString, QString> m_trusted; // connection -> origin
    QStringList m_trustedOrder;
    QHash<QString, QDateTime> m_heldBack; // origin -> when it may ask again
    std::unique_ptr<Question> m_question;
    quint64 m_lastQuestion = 0;
};

} // namespace larkspan
