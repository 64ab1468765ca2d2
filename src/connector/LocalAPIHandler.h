#pragma once

#include "api/Wire.h"
#include "settings/APIGrant.h"
#include "search/MeaningIndex.h"
#include "store/ClipItem.h"
#include "store/HistorySequence.h"
#include "base/Clock.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace larkspan {

class Retriever;
class WordEmbedding;

class AppSettings;
class ClipboardStore;
class Clock;
class LocalAPILog;
class LockManager;
class Prompter;
class ProposalQueue;

// Decides what happens to every request of the local connector: refuses everything while sharing is
// off, registers new tools by asking the user, recognises registered tools by the hash of their token,
// holds each grant to the program it belongs to, runs the method and logs the outcome. Main thread
// only; requests waiting for the user or for a search never block it.
class LocalAPIHandler : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)

public:
    using Reply = std::function<void(APIResponse)>;
    // Takes an open question away; it then counts as answered "no".
    using Close = std::function<void()>;
    using AskApproval =
        std::function<Close(const QString& name, const std::optional<QString>& program, const QStringList& collections,
                            std::function<void(std::optional<APIApproval>)> done)>;
    using AskEachRead =
        std::function<Close(const QString& tool, const QString& what, int count, std::function<void(bool)> done)>;
    // Names one request while it is being answered.
    using Ticket = quint64;
    // Taken on the main thread before a search; none when meaning search cannot help.
    using SnapshotSource = std::function<std::optional<MeaningSnapshot>()>;

    // An approval that comes this many seconds after the request or later is not honoured: the
    // tool has stopped waiting.
    static constexpr double kLateApprovalSeconds = 118;
    static constexpr int kMaxEntryCharacters = 4000;
    // A question is taken away once its asker can no longer be waiting for it (the command-line
    // client waits this long).
    static constexpr double kQuestionSeconds = 120;
    // Grant use times are written at most this often (and when the program quits).
    static constexpr int kGrantUseDelayMs = 10000;

    // Searches rank words with `retriever` (kept alive by the background work that uses it).
    LocalAPIHandler(ClipboardStore& store, AppSettings& settings, LockManager& lock, LocalAPILog& log,
                    ProposalQueue& proposals, std::shared_ptr<const Retriever> retriever, Clock& clock,
                    AskApproval askApproval, AskEachRead askEachRead, QObject* parent = nullptr);

    // The dialogs that ask the user through `prompter` (which must outlive the handler).
    static AskApproval approvalDialog(Prompter& prompter);
    static AskEachRead readDialog(Prompter& prompter);

    // The meaning index the searches read (none: word ranking only).
    void setSnapshotSource(SnapshotSource source) { m_snapshot = std::move(source); }
    // Where searches take related words of a query from (none: none); must outlive the handler's
    // background work.
    void setWordEmbedding(WordEmbedding* words) { m_words = words; }

    // Answers one request; `reply` is called once, on the main thread, possibly later (before
    // this returns when the answer is known at once). `program` is the calling executable, or, for
    // an origin that is no file, the command name of the origin's process (shown in its place).
    Ticket handle(const APIRequest& request, const std::optional<QString>& program,
                  const std::optional<QString>& origin, Reply reply);
    // The caller of `ticket` has gone: a question on screen for it is taken away (answered "no").
    void abandon(Ticket ticket);
    // The program is quitting: the open question is taken away, its caller told that Larkspan
    // quit (code "timeout", kQuitSentence), and grant use times written.
    void closeQuestions();
    static const QString kQuitSentence;
    // Writes the grants' last use times kept since the last write.
    void flushGrantUse();

    bool isAsking() const { return m_isAsking; }

    // The readable name of a calling program: the last path component without a ".desktop" ending.
    static QString programName(const QString& origin);

Q_SIGNALS:
    void isAskingChanged();

private:
    struct Hit {
        int position = 0;
        ClipItem item;
    };
    struct Question {
        quint64 serial = 0;
        Ticket ticket = 0;
        Close close;
        TimerHandle timeout;
    };
    using Selector = std::function<QList<Hit>(const APIScope&)>;
    // The grant as it stands after a wait, or the refusal that ends the request.
    using Checked = std::variant<APIGrant, APIResponse>;

    void registerTool(const APIRequest& request, const std::optional<QString>& program,
                      const std::optional<QString>& origin, Reply reply);
    void answer(const APIRequest& request, const APIGrant& grant, Reply reply);
    // Readable entries under `scope`, read in place: the first `limit` in history order (all with
    // -1), those accepted by `keep` only.
    QList<Hit> eligible(const APIScope& scope, qsizetype limit = -1,
                        const std::function<bool(const ClipItem&)>& keep = {}) const;
    // The first `count` readable entries under `scope`, newest first (equal dates in history order).
    QList<Hit> newest(const APIScope& scope, int count) const;
    int readableCount(const APIScope& scope) const;
    // Ids of the first `limit` readable entries under `scope`, in history order, whose text, app,
    // collection or note holds `query` ignoring case. With a word index, only the entries it cannot
    // rule out are tested.
    static QList<QUuid> literalMatches(const HistorySequence::Snapshot& history, const APIScope& scope,
                                       const QString& query, int limit, const Retriever* index = nullptr);
    static bool inScope(const ClipItem& item, const APIScope& scope);
    // Opens a question for the request being answered; `ask` gives the way to close it.
    void openQuestion(const std::function<Close()>& ask, const std::shared_ptr<bool>& answered);
    void questionAnswered(quint64 serial);
    void noteGrantUse(const QUuid& grant, const QDateTime& when);
    void bindGrantOrigin(const QUuid& grant, const QString& origin);
    void release(qint64 id, const APIGrant& grant, const QString& what, Selector select, Reply reply);
    // The per-read question; on "Allow Once" and a passed re-check, `then` gets the grant as it
    // stands now. Otherwise the refusal is the reply.
    void confirmRead(qint64 id, const APIGrant& grant, const QString& what, int count, Reply reply,
                     std::function<void(const APIGrant&)> then);
    void search(qint64 id, const APIGrant& grant, const QString& query, int limit, Reply reply);
    void collections(qint64 id, const APIGrant& grant, Reply reply);
    APIResponse propose(const APIRequest& request, const APIGrant& grant);
    APIResponse proposal(const APIRequest& request);
    static JSONValue entries(const QList<Hit>& hits);
    Checked recheck(qint64 id, const APIGrant& grant) const;
    APIResponse lockedReply(qint64 id) const;
    void setAsking(bool asking);

    ClipboardStore& m_store;
    AppSettings& m_settings;
    LockManager& m_lock;
    LocalAPILog& m_log;
    ProposalQueue& m_proposals;
    std::shared_ptr<const Retriever> m_retriever;
    // The readable entries of the history last ranked, under the scope they were taken for, as the
    // one list ranking reads; taken again only when the history or the scope differs. The history's
    // chunks are held, so chunks at the same addresses hold the same entries (the store copies a
    // chunk it changes while another holds it). Searches run on several threads at once.
    class RankedList {
    public:
        std::shared_ptr<const QList<ClipItem>> of(const HistorySequence::Snapshot& history, const APIScope& scope);

    private:
        QMutex m_lock;
        HistorySequence::Snapshot m_chunks;
        APIScope m_scope;
        std::shared_ptr<const QList<ClipItem>> m_items = std::make_shared<const QList<ClipItem>>();
    };
    std::shared_ptr<RankedList> m_rankedList = std::make_shared<RankedList>();
    Clock& m_clock;
    AskApproval m_askApproval;
    AskEachRead m_askEachRead;
    SnapshotSource m_snapshot;
    WordEmbedding* m_words = nullptr;
    bool m_isAsking = false;
    std::optional<Question> m_question;
    bool m_quitting = false; // closeQuestions() was called: questions end without an answer
    quint64 m_questionSerial = 0;
    Ticket m_lastTicket = 0;
    Ticket m_current = 0; // the request being answered
    QHash<QUuid, QDateTime> m_grantUse;
    TimerHandle m_grantUseTimer;
};

} // namespace larkspan
