/*
 * Checks how a query typed letter by letter leads to one background ranking and one delivery. A
 * start call waits for a pause on a hand-driven clock, then the ranker runs on a pool thread and
 * its terms and order come back to the test, which processes events to receive them. A newer
 * start, or the end of the coordinator, cancels what is under way. The fixture uses an echoing
 * ranker and collects deliveries; the last test calls the real ranking directly.
 */
#include "search/SearchCoordinator.h"
#include "search/Retriever.h"

#include "common/TestEnv.h"
#include "fakes/FakeWordEmbedding.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

using namespace larkspan;
using namespace std::chrono_literals;

namespace {

ClipItem coordinatorEntry(const QString& text)
{
    ClipItem item;
    item.text = text;
    return item;
}

struct Delivery {
    QStringList terms;
    QList<QUuid> order;
};

class SearchCoordinatorTest : public ::testing::Test {
protected:
    SearchCoordinatorTest()
    {
        // Replaces the real ranking. It echoes the items in the order given and puts the query
        // into the term, so a delivery shows which query it came from.
        coordinator->setRanker([this](const QString& query, const QList<ClipItem>& items, qsizetype,
                                      const std::optional<MeaningSnapshot>&) {
            ranked << query;
            SearchCoordinator::Ranked r;
            r.terms = {"related-" + query};
            for (const ClipItem& item : items)
                r.order << item.id;
            return r;
        });
    }

    void start(const QString& query, bool smart = true)
    {
        coordinator->start(
            query, items, smart, 40,
            [this] {
                ++snapshots;
                return std::optional<MeaningSnapshot>();
            },
            [this](const QStringList& terms, const QList<QUuid>& order) {
                delivered.push_back({terms, order});
            });
    }

    ManualClock clock;
    std::unique_ptr<SearchCoordinator> coordinator =
        std::make_unique<SearchCoordinator>(std::make_shared<Retriever>(), nullptr, clock);
    QList<ClipItem> items = {coordinatorEntry("one"), coordinatorEntry("two")};
    QStringList ranked; // only touched on pool threads one at a time in these tests
    std::vector<Delivery> delivered;
    int snapshots = 0;
};

} // namespace

TEST_F(SearchCoordinatorTest, FastTypingRanksOnlyTheLastQuery)
{
    for (const char* q : {"i", "in", "inv", "invo", "invoi"}) {
        start(q);
        clock.advance(20ms);
    }
    // Each of the five start calls raises the generation, including those whose ranking never
    // begins.
    EXPECT_EQ(coordinator->generation(), 5u);
    // The 20 ms between keystrokes are shorter than the pause. The last query has already waited
    // 20 ms, and these 40 make 60, enough for its pause to end.
    clock.advance(40ms);
    ASSERT_TRUE(test::waitUntil([&] { return !delivered.empty(); }));
    // A second delivery that is still queued would arrive here, before the size is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ranked, QStringList({"invoi"}));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].terms, QStringList({"related-invoi"}));
    EXPECT_EQ(delivered[0].order, QList<QUuid>({items[0].id, items[1].id}));
    EXPECT_EQ(snapshots, 1);
}

TEST_F(SearchCoordinatorTest, EmptyQueryOrSmartOffDeliversEmptyListsAtOnce)
{
    start("invoice");
    start("");
    ASSERT_EQ(delivered.size(), 1u) << "delivered before start returned";
    EXPECT_TRUE(delivered[0].terms.isEmpty());
    EXPECT_TRUE(delivered[0].order.isEmpty());
    start("invoice", false);
    EXPECT_EQ(delivered.size(), 2u);
    clock.advance(1s);
    // A condition that is never true lets the wait run its whole length, so a late delivery would
    // have time to show up.
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(delivered.size(), 2u) << "the waiting search was stopped";
    EXPECT_TRUE(ranked.isEmpty());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SearchCoordinatorTest, ZeroPauseRanksInTheBackgroundAfterReturning)
{
    // A new coordinator lacks the fixture's ranker, so one is set again. It returns just the
    // second item, which tells its result apart from the echoed list. The clock is never advanced
    // here.
    coordinator = std::make_unique<SearchCoordinator>(std::make_shared<Retriever>(), nullptr, clock, 0ms);
    coordinator->setRanker(
        [&](const QString& q, const QList<ClipItem>&, qsizetype, const std::optional<MeaningSnapshot>&) {
            ranked << q;
            return SearchCoordinator::Ranked{{}, {items[1].id}};
        });
    start("two");
    EXPECT_TRUE(delivered.empty());
    ASSERT_TRUE(test::waitUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered[0].order, QList<QUuid>({items[1].id}));
}

TEST_F(SearchCoordinatorTest, SupersededRankingNeverDelivers)
{
    QSemaphore entered, release;
    std::atomic<int> finished{0};
    // The first ranking is held until the test releases it, so the second query surely arrives
    // while the first is running. The counter is atomic because pool threads raise it while the
    // test thread reads it.
    coordinator->setRanker(
        [&](const QString& q, const QList<ClipItem>&, qsizetype, const std::optional<MeaningSnapshot>&) {
            if (q == "first") {
                entered.release();
                release.acquire();
            }
            ++finished;
            return SearchCoordinator::Ranked{{q}, {}};
        });
    start("first");
    clock.advance(60ms);
    // This wait blocks the test thread without processing events, so advancing the clock alone
    // must have started the ranking.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    start("second");
    // Let go before the clock starts the second ranking, which might otherwise wait for a pool
    // thread that the first still holds.
    release.release();
    clock.advance(60ms);
    // Both rankings must have ended before the check, otherwise a missing first delivery would
    // prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2 && !delivered.empty(); }));
    test::waitUntil([] { return false; }, 100);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].terms, QStringList({"second"}));
}

TEST_F(SearchCoordinatorTest, ClosedWindowGetsNothing)
{
    start("invoice");
    coordinator.reset();
    clock.advance(1s);
    test::waitUntil([] { return false; }, 100);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(ranked.isEmpty());
}

TEST(SearchCoordinatorClosing, ClosingWhileARankingFinishesIsSafe)
{
    // The window closes just as a ranking hands its result back: nothing is delivered and nothing
    // touches the closed coordinator. Repeated so that the closing lands at many moments.
    ManualClock clock;
    int delivered = 0;
    for (int round = 0; round < 300; ++round) {
        auto coordinator = std::make_unique<SearchCoordinator>(std::make_shared<Retriever>(), nullptr, clock, 0ms);
        QSemaphore entered, go;
        coordinator->setRanker(
            [&](const QString&, const QList<ClipItem>&, qsizetype, const std::optional<MeaningSnapshot>&) {
                entered.release();
                go.acquire();
                return SearchCoordinator::Ranked{{QStringLiteral("t")}, {}};
            });
        coordinator->start(
            QStringLiteral("query"), {coordinatorEntry(QStringLiteral("one"))}, true, 40,
            [] { return std::optional<MeaningSnapshot>(); },
            [&](const QStringList&, const QList<QUuid>&) { ++delivered; });
        // Runs the queued start of the ranking, then no more events until the coordinator is gone.
        ASSERT_TRUE(test::waitUntil([&] { return entered.tryAcquire(); }));
        go.release();
        // Varies the delay from 0 to 580 turns in steps of 20, so each length comes up ten times
        // in 300 rounds; round 47 gives 17 * 20 = 340. The fence keeps the compiler from dropping
        // the empty loop.
        for (int spin = 0; spin < (round % 30) * 20; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        coordinator.reset();
        // The pool is drained first, since a worker can post its result until it ends; only then
        // do the events run that could carry a delivery. The wait also keeps the semaphores alive
        // for the ranker.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(delivered, 0);
}

TEST(SearchCoordinatorRanking, WordRankingWithoutMeaningSnapshot)
{
    const QList<ClipItem> items = {coordinatorEntry("lunch menu"), coordinatorEntry("invoice for march"),
                                   coordinatorEntry("invoice invoice")};
    const auto ranked = SearchCoordinator::rankInBackground(Retriever(), nullptr, "invoice", items, 40, std::nullopt);
    EXPECT_TRUE(ranked.terms.isEmpty()) << "no word embedding was given";
    // The entry that holds the word twice comes first, although it is last in the list. The lunch
    // menu has no match and is absent rather than ranked at the end.
    EXPECT_EQ(ranked.order, QList<QUuid>({items[2].id, items[1].id}));

    // With an embedding the query is widened: its related words count in the ranking too.
    test::FakeWordEmbedding words;
    words.table["invoice"] = {{"menu", 0.4}};
    const auto widened = SearchCoordinator::rankInBackground(Retriever(), &words, "invoice", items, 40, std::nullopt);
    EXPECT_EQ(widened.terms, QStringList{"menu"});
    EXPECT_TRUE(widened.order.contains(items[0].id));
}
