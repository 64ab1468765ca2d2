#pragma once

#include "api/Wire.h"
#include "settings/APIGrant.h"
#include "search/MeaningIndex.h"
#include "store/ClipItem.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace larkspan {

class Retriever;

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
    using AskApproval =
        std::function<void(const QString& name, const std::optional<QString>& program, const QStringList& collections,
                           std::function<void(std::optional<APIApproval>)> done)>;
    using AskEachRead =
        std::function<void(const QString& tool, const QString& what, int count, std::function<void(bool)> done)>;
    // Taken on the main thread before a search; none when meaning search cannot help.
    using SnapshotSource = std::function<std::optional<MeaningSnapshot>()>;
    // Related words of a query; called off the main thread.
    using RelatedTerms = std::function<QStringList(const QString& query)>;

    // An approval that comes this many seconds after the request or later is not honoured: the
    // tool has stopped waiting.
    static constexpr double kLateApprovalSeconds = 118;
    static constexpr int kMaxEntryCharacters = 4000;

    // Searches rank words with `retriever` (kept alive by the background work that uses it).
    LocalAPIHandler(ClipboardStore& store, AppSettings& settings, LockManager& lock, LocalAPILog& log,
                    ProposalQueue& proposals, std::shared_ptr<const Retriever> retriever, Clock& clock,
                    AskApproval askApproval, AskEachRead askEachRead, QObject* parent = nullptr);

    // The dialogs that ask the user through `prompter` (which must outlive the handler).
    static AskApproval approvalDialog(Prompter& prompter);
    static AskEachRead readDialog(Prompter& prompter);

    // The meaning index the searches read (none: word ranking only).
    void setSnapshotSource(SnapshotSource source) { m_snapshot = std::move(source); }
    void setRelatedTerms(RelatedTerms terms) { m_relatedTerms = std::move(terms); }

    // Answers one request; `reply` is called once, on the main thread, possibly later.
    void handle(const APIRequest& request, const std::optional<QString>& program, const std::optional<QString>& origin,
                Reply reply);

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
    using Selector = std::function<QList<Hit>(const APIScope&)>;
    // The grant as it stands after a wait, or the refusal that ends the request.
    using Checked = std::variant<APIGrant, APIResponse>;

    void registerTool(const APIRequest& request, const std::optional<QString>& program,
                      const std::optional<QString>& origin, Reply reply);
    void answer(const APIRequest& request, const APIGrant& grant, Reply reply);
    QList<Hit> eligible(const APIScope& scope) const;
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
    Clock& m_clock;
    AskApproval m_askApproval;
    AskEachRead m_askEachRead;
    SnapshotSource m_snapshot;
    RelatedTerms m_relatedTerms;
    bool m_isAsking = false;
};

} // namespace larkspan
