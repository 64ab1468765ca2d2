#include "store/HistorySequence.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>

using namespace larkspan;

namespace {

ClipItem entry(int n)
{
    return ClipItem::create(QString::number(n), QDateTime::fromSecsSinceEpoch(n, Qt::UTC));
}

QList<ClipItem> entries(int count)
{
    QList<ClipItem> out;
    for (int i = 0; i < count; ++i)
        out << entry(i);
    return out;
}

// Every way of reading the sequence agrees with the plain list it should equal.
void expectSame(const HistorySequence& seq, const QList<ClipItem>& list)
{
    ASSERT_EQ(seq.size(), list.size());
    EXPECT_EQ(seq.toList(), list);
    qsizetype row = 0;
    for (const ClipItem& item : seq) {
        ASSERT_LT(row, list.size());
        EXPECT_EQ(item.id, list[row].id) << "iteration at row " << row;
        ++row;
    }
    EXPECT_EQ(row, list.size());
    QList<ClipItem> fromSnapshot;
    for (const QList<ClipItem>& chunk : seq.snapshot())
        fromSnapshot << chunk;
    EXPECT_EQ(fromSnapshot, list);
    for (qsizetype i = 0; i < list.size(); ++i) {
        ASSERT_EQ(seq.at(i).id, list[i].id) << "at row " << i;
        ASSERT_EQ(seq.row(list[i].id), i) << "row of the entry at " << i;
    }
}

} // namespace

TEST(HistorySequenceTest, AssignKeepsTheGivenOrderAcrossChunks)
{
    for (int count : {0, 1, HistorySequence::kMaxChunk / 2, HistorySequence::kMaxChunk * 3 + 7}) {
        QList<ClipItem> list = entries(count);
        std::reverse(list.begin(), list.end());
        HistorySequence seq(list);
        expectSame(seq, list);
        if (!list.isEmpty()) {
            EXPECT_EQ(seq.first().id, list.first().id);
            EXPECT_EQ(seq.last().id, list.last().id);
            const auto back = std::prev(seq.end());
            EXPECT_EQ(back->id, list.last().id);
        }
        EXPECT_EQ(seq.row(QUuid::createUuid()), -1);
        EXPECT_EQ(seq.find(QUuid::createUuid()), nullptr);
    }
}

// Assigning a list that nothing else holds takes its entries and leaves it empty; a list shared with
// another is copied, and that other list is kept whole.
TEST(HistorySequenceTest, AssignFromATemporaryMovesOrCopiesAsTheListIsShared)
{
    for (int count : {0, 3, HistorySequence::kMaxChunk * 2 + 5}) {
        SCOPED_TRACE(count);
        QList<ClipItem> list = entries(count);
        for (ClipItem& item : list)
            item.setNote(item.text);
        const QList<ClipItem> expected = list; // shares the array: the next assign must copy
        HistorySequence copied;
        copied.assign(std::move(list));
        expectSame(copied, expected);
        EXPECT_EQ(expected.size(), count);

        QList<ClipItem> own = entries(count);
        for (ClipItem& item : own)
            item.setNote(item.text);
        const QList<ClipItem> expectedOwn(own.cbegin(), own.cend()); // entry copies, the array not shared
        HistorySequence moved;
        moved.assign(std::move(own));
        EXPECT_TRUE(own.isEmpty());
        expectSame(moved, expectedOwn);
    }
}

// A long run of random operations checked against a plain list after each step; sizes cross
// the chunk limits in both directions, so splits and merges happen many times.
TEST(HistorySequenceTest, RandomOperationsMatchAPlainList)
{
    QRandomGenerator random(17);
    HistorySequence seq;
    QList<ClipItem> list;
    int next = 0;
    for (int step = 0; step < 10000; ++step) {
        const bool growing = (step / 2000) % 2 == 0;
        const quint32 op = random.bounded(10u);
        const auto pick = [&](qsizetype size) { return qsizetype(random.bounded(quint32(size))); };
        if (list.isEmpty() || op < (growing ? 7u : 2u)) {
            const qsizetype at = pick(list.size() + 1);
            const ClipItem item = entry(next++);
            seq.insert(at, item);
            list.insert(at, item);
        } else if (op < (growing ? 8u : 4u)) {
            const qsizetype at = pick(list.size());
            EXPECT_EQ(seq.take(at).id, list.takeAt(at).id);
        } else if (op < (growing ? 9u : 6u)) {
            const qsizetype from = pick(list.size()), to = pick(list.size());
            seq.move(from, to);
            list.move(from, to);
        } else if (op < (growing ? 10u : 7u)) {
            const qsizetype at = pick(list.size());
            ClipItem changed = list[at];
            changed.setNote(QStringLiteral("changed"));
            seq.replace(at, changed);
            list[at] = changed;
        } else {
            const qsizetype at = pick(list.size());
            const qsizetype count = std::min<qsizetype>(list.size() - at, pick(8) + 1);
            seq.remove(at, count);
            list.remove(at, count);
        }
        if (step % 97 == 0)
            expectSame(seq, list);
        ASSERT_EQ(seq.size(), list.size());
    }
    expectSame(seq, list);
    const HistorySequence copy = seq;
    seq.clear();
    expectSame(copy, list);
    expectSame(seq, {});
}

TEST(HistorySequenceTest, ReplacingAnIdAndRepeatedIdsAreIndexed)
{
    HistorySequence seq(entries(HistorySequence::kMaxChunk * 2));
    const ClipItem fresh = entry(-1);
    const QUuid old = seq.at(300).id;
    seq.replace(300, fresh);
    EXPECT_EQ(seq.row(fresh.id), 300);
    EXPECT_EQ(seq.row(old), -1);

    // A repeated id (a damaged file may hold one) is found at its first row, and still found
    // after that row goes.
    ClipItem twin = seq.at(900);
    seq.insert(20, twin);
    EXPECT_EQ(seq.row(twin.id), 20);
    seq.take(20);
    EXPECT_EQ(seq.row(twin.id), 900);
    EXPECT_EQ(seq.find(twin.id)->text, twin.text);
}

// Lists laid out in advance (as the history's reader decodes them) become the sequence in their
// order: short lists as chunks of their own, long ones cut, empty ones skipped, shared ones copied
// and kept whole; repeated ids are found at their first row; and the sequence changes as any other
// afterwards.
TEST(HistorySequenceTest, AssignFromListsKeepsTheirOrder)
{
    constexpr int fill = HistorySequence::kMaxChunk / 2;
    const QList<QList<int>> layouts{
        {}, {0}, {1}, {fill, fill, 3}, {fill, 7, fill, 0, 1, fill}, {fill * 3 + 5}, {2, fill * 2 + 1, 0, fill},
    };
    // The id index filled on the caller's thread alone, or part by part on several.
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    for (const QList<int>& sizes : layouts) {
        for (const int threads : {0, 4}) {
            SCOPED_TRACE(::testing::PrintToString(std::vector<int>(sizes.cbegin(), sizes.cend())));
            SCOPED_TRACE(threads);
            std::vector<QList<ClipItem>> lists;
            QList<ClipItem> expected;
            QList<QList<ClipItem>> shared; // every other list is held here too
            int n = 0;
            for (int size : sizes) {
                QList<ClipItem> list;
                for (int i = 0; i < size; ++i)
                    list << entry(n++);
                expected << list;
                if (lists.size() % 2 == 1)
                    shared << list;
                lists.push_back(std::move(list));
            }
            const QList<QList<ClipItem>> sharedBefore = shared;
            HistorySequence seq;
            seq.assign(std::move(lists), threads > 0 ? &pool : nullptr, threads);
            EXPECT_TRUE(lists.empty());
            expectSame(seq, expected);
            for (const QList<ClipItem>& chunk : seq.snapshot()) {
                EXPECT_FALSE(chunk.isEmpty());
                EXPECT_LE(chunk.size(), fill);
            }
            EXPECT_EQ(shared, sharedBefore);
            if (expected.size() > 2) {
                const ClipItem added = entry(-1);
                seq.insert(1, added);
                expected.insert(1, added);
                seq.take(seq.size() - 1);
                expected.removeLast();
                expectSame(seq, expected);
            }
        }
    }

    // A repeated id in two lists: found at its first row.
    const ClipItem twin = entry(5);
    std::vector<QList<ClipItem>> lists{{entry(1), twin}, {entry(2), twin, entry(3)}};
    HistorySequence seq;
    seq.assign(std::move(lists), &pool, 4);
    EXPECT_EQ(seq.size(), 5);
    EXPECT_EQ(seq.row(twin.id), 1);
    seq.take(1);
    EXPECT_EQ(seq.row(twin.id), 2);
}
