#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace larkspan {

// Entries and snippets suggested by AI tools, waiting for the user. Nothing is saved until the user
// accepts; undecided suggestions expire after an hour. In memory only; main thread only.
class ProposalQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY proposalsChanged)

public:
    static constexpr int kMaxCharacters = 20000;
    static constexpr int kMaxPending = 10;
    static constexpr int kKeepDecided = 50;
    static constexpr int kLifetimeSeconds = 3600;

    enum class Kind { entry, snippet };
    enum class Status { pending, added, rejected, expired };

    struct Proposal {
        QUuid id;
        QString tool;
        QString text;
        std::optional<QString> note;
        QDateTime date;
        Status status = Status::pending;
        Kind kind = Kind::entry;
        std::optional<QString> collection;
        std::optional<QString> keyword;

        bool operator==(const Proposal&) const = default;
    };

    struct Refusal {
        enum class Case { empty, tooLong, tooMany, looksSecret };
        Case which = Case::empty;
        QString secretKind; // for looksSecret

        bool operator==(const Refusal& other) const
        {
            return which == other.which && (which != Case::looksSecret || secretKind == other.secretKind);
        }
        // The sentence sent back to the tool.
        QString message() const;
        // The connector's short code: "bad_request", "too_long", "too_many" or "looks_secret".
        QString code() const;
    };

    explicit ProposalQueue(QObject* parent = nullptr);

    const QList<Proposal>& proposals() const { return m_proposals; }
    QList<Proposal> pending() const;
    int pendingCount() const;

    std::variant<Proposal, Refusal> propose(const QString& text, const std::optional<QString>& note,
                                            const QString& tool, Kind kind, const std::optional<QString>& collection,
                                            const std::optional<QString>& keyword, const QDateTime& now);
    std::optional<Status> status(const QUuid& id, const QDateTime& now);
    void expire(const QDateTime& now);
    void accept(const QUuid& id, bool copy, const QDateTime& now);
    void markSnippetSaved(const QUuid& id, const QDateTime& now);
    void reject(const QUuid& id);

    // The size note shown beside a long suggestion ("5 lines, 9 characters"); none for short ones.
    static std::optional<QString> sizeDescription(const QString& text);

    static QString toString(Kind kind);
    static QString toString(Status status);
    static std::optional<Kind> kindFromString(const QString& text);
    static std::optional<Status> statusFromString(const QString& text);

    // Trimmed, cut to `limit` characters; none when absent or empty.
    static std::optional<QString> clean(const std::optional<QString>& text, int limit);
    // Every white space and line break removed, cut to 30 characters; none when empty.
    static std::optional<QString> cleanKeyword(const std::optional<QString>& text);

Q_SIGNALS:
    // A tool proposed something (after proposalsChanged()).
    void proposed(const larkspan::ProposalQueue::Proposal& proposal);
    // The user accepted a proposal of an entry: it should be saved to the history, and put on the
    // clipboard when `copy` is set. Comes before decided().
    void accepted(const larkspan::ProposalQueue::Proposal& proposal, bool copy);
    // A proposal was accepted, rejected or expired.
    void decided(const larkspan::ProposalQueue::Proposal& proposal);
    void proposalsChanged();

private:
    void decide(qsizetype index, Status status, std::optional<bool> saveWithCopy);
    void trim();

    QList<Proposal> m_proposals;
};

} // namespace larkspan
