#include "connector/ProposalQueue.h"

#include <QDateTime>

#include "common/StoredNames.h"

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

const QDateTime kQueueNow(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
using Kind = ProposalQueue::Kind;
using Status = ProposalQueue::Status;
using Refusal = ProposalQueue::Refusal;

struct Recorder {
    QList<ProposalQueue::Proposal> proposed, decided;
    QList<std::pair<ProposalQueue::Proposal, bool>> saved;
    void attach(ProposalQueue& q)
    {
        QObject::connect(&q, &ProposalQueue::proposed, &q,
                         [this](const ProposalQueue::Proposal& p) { proposed.append(p); });
        QObject::connect(&q, &ProposalQueue::decided, &q,
                         [this](const ProposalQueue::Proposal& p) { decided.append(p); });
        QObject::connect(&q, &ProposalQueue::accepted, &q, [this](const ProposalQueue::Proposal& p, bool copy) {
            saved.append({p, copy});
        });
    }
};

QUuid queue(ProposalQueue& q, const QString& text, Kind kind = Kind::entry, const QDateTime& at = kQueueNow)
{
    auto outcome = q.propose(text, std::nullopt, "Editor", kind, std::nullopt, std::nullopt, at);
    if (auto* p = std::get_if<ProposalQueue::Proposal>(&outcome))
        return p->id;
    ADD_FAILURE() << "refused: " << std::get<Refusal>(outcome).message().toStdString();
    return {};
}

std::optional<Refusal> refusal(ProposalQueue& q, const QString& text, const std::optional<QString>& note = std::nullopt,
                               const std::optional<QString>& collection = std::nullopt,
                               const std::optional<QString>& keyword = std::nullopt, Kind kind = Kind::entry)
{
    auto outcome = q.propose(text, note, "Editor", kind, collection, keyword, kQueueNow);
    if (auto* r = std::get_if<Refusal>(&outcome))
        return *r;
    return std::nullopt;
}

} // namespace

TEST(ProposalQueueTest, RefusalsAndTheirMessages)
{
    ProposalQueue q;
    Recorder rec;
    rec.attach(q);
    EXPECT_EQ(refusal(q, " \n\t "), (Refusal{Refusal::Case::empty, {}}));
    EXPECT_EQ(refusal(q, QString(20001, 'a')), (Refusal{Refusal::Case::tooLong, {}}));
    EXPECT_EQ(refusal(q, QString(20001, 'a'))->message(), "That is longer than 20000 characters.");
    EXPECT_EQ(refusal(q, QString(20001, 'a'))->code(), "too_long");
    // One emoji of several scalars is one character.
    QString emojis;
    for (int i = 0; i < 20000; ++i)
        emojis += QString::fromUtf8("👩‍💻");
    EXPECT_EQ(refusal(q, emojis), std::nullopt);
    EXPECT_EQ(refusal(q, QString(20000, 'b')), std::nullopt);

    // Secrets anywhere: text, note, collection, keyword.
    const QString key = "AKIAIOSFODNN7EXAMPLE";
    EXPECT_EQ(refusal(q, key)->message(), "That looks like a secret (aws access key), so it can't be suggested.");
    EXPECT_EQ(refusal(q, "fine", "note " + key)->code(), "looks_secret");
    EXPECT_EQ(refusal(q, "fine", std::nullopt, key)->which, Refusal::Case::looksSecret);
    EXPECT_EQ(refusal(q, "fine", std::nullopt, std::nullopt, key, Kind::snippet)->which, Refusal::Case::looksSecret);
    EXPECT_EQ(refusal(q, "4111 1111 1111 1111")->message(),
              "That looks like a secret (card number), so it can't be suggested.");
    // No hook fires for a refusal.
    EXPECT_EQ(rec.proposed.size(), 2);
}

TEST(ProposalQueueTest, CleaningKeepsTextAsReceived)
{
    ProposalQueue q;
    auto outcome = q.propose("  spaced", QString(" ") + QString(250, 'n') + " ", "Editor", Kind::entry, "  Work  ",
                             "kw", kQueueNow);
    const auto& p = std::get<ProposalQueue::Proposal>(outcome);
    EXPECT_EQ(p.text, "  spaced");
    EXPECT_EQ(p.note, QString(200, 'n'));
    EXPECT_EQ(p.collection, "Work");
    EXPECT_EQ(p.keyword, std::nullopt); // a keyword of an entry proposal is dropped

    auto snippet = std::get<ProposalQueue::Proposal>(
        q.propose("sig", "   ", "Editor", Kind::snippet, "Work", "  ;sig nature\u2028 ", kQueueNow));
    EXPECT_EQ(snippet.keyword, ";signature");
    EXPECT_EQ(snippet.collection, std::nullopt);
    EXPECT_EQ(snippet.note, std::nullopt);
    EXPECT_EQ(ProposalQueue::cleanKeyword(QString(40, 'k')), QString(30, 'k'));
    EXPECT_EQ(ProposalQueue::cleanKeyword(" \n "), std::nullopt);
}

TEST(ProposalQueueTest, PendingLimitExpiryAndSecretsFirst)
{
    ProposalQueue q;
    Recorder rec;
    rec.attach(q);
    QList<QUuid> ids;
    for (int i = 0; i < 10; ++i)
        ids << queue(q, QString("text %1").arg(i), Kind::entry, kQueueNow.addSecs(i));
    EXPECT_EQ(refusal(q, "AKIAIOSFODNN7EXAMPLE")->which, Refusal::Case::looksSecret); // secret before full
    EXPECT_EQ(refusal(q, "clean")->which, Refusal::Case::tooMany);
    EXPECT_EQ(refusal(q, "clean")->message(),
              "Larkspan already has 10 suggestions waiting. Ask the person to look at them first.");

    // 3599 s old: still pending; 3600 s: expired by the next operation that expires.
    EXPECT_EQ(q.status(ids[0], kQueueNow.addSecs(3599)), Status::pending);
    EXPECT_EQ(q.status(ids[0], kQueueNow.addSecs(3600)), Status::expired);
    EXPECT_EQ(q.status(ids[1], kQueueNow.addSecs(3600)), Status::pending);
    ASSERT_EQ(rec.decided.size(), 1);
    EXPECT_EQ(rec.decided[0].status, Status::expired);
    // With one expired, a new proposal fits again.
    EXPECT_EQ(refusal(q, "now fits"), std::nullopt);
}

TEST(ProposalQueueTest, DecisionsAndHooks)
{
    ProposalQueue q;
    Recorder rec;
    rec.attach(q);
    const QUuid entry = queue(q, "entry");
    const QUuid snippet = queue(q, "snippet", Kind::snippet);

    q.accept(snippet, false, kQueueNow);  // wrong kind
    q.markSnippetSaved(entry, kQueueNow); // wrong kind
    q.reject(QUuid::createUuid());        // unknown
    EXPECT_TRUE(rec.decided.isEmpty());
    EXPECT_TRUE(rec.saved.isEmpty());

    q.accept(entry, true, kQueueNow);
    ASSERT_EQ(rec.saved.size(), 1);
    EXPECT_TRUE(rec.saved[0].second);
    EXPECT_EQ(rec.saved[0].first.status, Status::added);
    q.accept(entry, true, kQueueNow); // already decided
    EXPECT_EQ(rec.saved.size(), 1);
    q.markSnippetSaved(snippet, kQueueNow);
    EXPECT_EQ(q.status(snippet, kQueueNow), Status::added);
    EXPECT_EQ(rec.saved.size(), 1); // no save for snippets
    EXPECT_EQ(rec.decided.size(), 2);
}

TEST(ProposalQueueTest, TrimmingKeepsFiftyDecidedAndEveryPending)
{
    ProposalQueue q;
    const QUuid waiting = queue(q, "waiting");
    QList<QUuid> decided;
    for (int i = 0; i < 51; ++i) {
        decided << queue(q, QString("d%1").arg(i));
        q.reject(decided.last());
    }
    EXPECT_EQ(q.status(decided[0], kQueueNow), std::nullopt);
    EXPECT_EQ(q.status(decided[1], kQueueNow), Status::rejected);
    EXPECT_EQ(q.status(waiting, kQueueNow), Status::pending);
    EXPECT_EQ(q.proposals().size(), 51);
}

TEST(ProposalQueueTest, SizeDescription)
{
    EXPECT_EQ(ProposalQueue::sizeDescription("a\nb\nc\nd\n"), std::nullopt);
    EXPECT_EQ(ProposalQueue::sizeDescription("a\nb\nc\nd\ne"), "5 lines, 9 characters");
    EXPECT_EQ(ProposalQueue::sizeDescription(QString(281, 'x')), "281 characters");
    EXPECT_EQ(ProposalQueue::sizeDescription(QString(280, 'x') + "\n"), "281 characters");
    EXPECT_EQ(ProposalQueue::sizeDescription(QString(280, 'x')), std::nullopt);
    EXPECT_EQ(ProposalQueue::sizeDescription("a\r\nb\r\nc\r\nd\r\ne"), "5 lines, 9 characters");
    EXPECT_EQ(ProposalQueue::sizeDescription(""), std::nullopt);
}

TEST(ProposalQueueTest, StoredNamesOfKindsAndStatuses)
{
    using Q = ProposalQueue;
    expectStoredNames(QList<Q::Kind>{Q::Kind::entry, Q::Kind::snippet}, [](Q::Kind k) { return Q::toString(k); },
                      Q::kindFromString, {"entry", "snippet"});
    expectStoredNames(QList<Q::Status>{Q::Status::pending, Q::Status::added, Q::Status::rejected, Q::Status::expired},
                      [](Q::Status s) { return Q::toString(s); }, Q::statusFromString,
                      {"pending", "added", "rejected", "expired"});
}
