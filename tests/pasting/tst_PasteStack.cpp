/*
 * Checks three helpers for pasting several things. PasteStack is a first-in, first-out queue that
 * takes entries only while it is active, PasteSeveralTip looks for three pastes inside a minute,
 * and DragSeveral joins the ticked entries when one of them is dragged. They share no state; each
 * test builds its own objects.
 */
#include "pasting/PasteStack.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace larkspan {
namespace {

TEST(PasteStack, QueuesOnlyWhileActiveAndHandsOutOldestFirst)
{
    PasteStack stack;
    stack.enqueue(QStringLiteral("ignored"));
    EXPECT_TRUE(stack.queue().isEmpty());

    stack.toggle();
    ASSERT_TRUE(stack.isActive());
    // The repeated "a" must stay in the queue twice: equal texts are not merged.
    for (const char* t : {"a", "b", "a"})
        stack.enqueue(QString::fromLatin1(t));
    EXPECT_EQ(stack.count(), 3);
    EXPECT_EQ(stack.next(), QStringLiteral("a"));
    EXPECT_EQ(stack.next(), QStringLiteral("b"));
    EXPECT_EQ(stack.next(), QStringLiteral("a"));

    // An empty queue gives nullopt and announces no change.
    QSignalSpy spy(&stack, &PasteStack::queueChanged);
    EXPECT_EQ(stack.next(), std::nullopt);
    EXPECT_EQ(spy.count(), 0);
}

TEST(PasteStack, TogglingAlwaysStartsEmpty)
{
    PasteStack stack;
    stack.toggle();
    stack.enqueue(QStringLiteral("x"));
    stack.toggle();
    EXPECT_FALSE(stack.isActive());
    EXPECT_TRUE(stack.queue().isEmpty());
    stack.toggle();
    EXPECT_TRUE(stack.isActive());
    EXPECT_TRUE(stack.queue().isEmpty());
}

TEST(PasteSeveralTip, ThirdPasteWithinAMinute)
{
    const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    struct Case {
        QList<int> seconds;
        QList<bool> expected;
    };
    // In the second row the paste at 0 s is 61 s old when the third arrives, so only two count.
    // The last row shows that the tip keeps answering true after the third paste instead of
    // starting over.
    const QList<Case> cases = {
        {{0, 10, 59}, {false, false, true}},
        {{0, 30, 61}, {false, false, false}},
        {{0, 0, 60}, {false, false, false}}, // exactly 60 s old is dropped
        {{0, 10, 20, 30}, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        PasteSeveralTip tip;
        for (int i = 0; i < c.seconds.size(); ++i)
            EXPECT_EQ(tip.record(t0.addSecs(c.seconds[i])), c.expected[i]) << i;
    }
    // A moment after now (the clock went back) is dropped.
    PasteSeveralTip tip;
    tip.record(t0.addSecs(100));
    tip.record(t0.addSecs(90));
    EXPECT_FALSE(tip.record(t0));
    // Both later moments went and only t0 is left.
    EXPECT_EQ(tip.times.size(), 1);
}

TEST(DragSeveral, TicksInBasketOrder)
{
    ClipItem a, b, c, picture, secret;
    a.text = QStringLiteral("A");
    b.text = QStringLiteral("B");
    c.text = QStringLiteral("C");
    picture.setImageHash(QStringLiteral("abc"));
    secret.text = QStringLiteral("hunter2");
    secret.setSensitiveReason(QStringLiteral("Password"));
    const QList<ClipItem> list{a, b, c, picture, secret};
    const auto items = [&list](const QUuid& id) -> std::optional<ClipItem> {
        for (const ClipItem& item : list)
            if (item.id == id)
                return item;
        return std::nullopt;
    };
    const QString joiner = QStringLiteral(", ");

    // The text follows the order of the ids given, C first, not the order of the list.
    EXPECT_EQ(DragSeveral::text(c, {c.id, a.id, b.id}, items, joiner), QStringLiteral("C, A, B"));
    EXPECT_EQ(DragSeveral::text(a, {a.id}, items, joiner), std::nullopt);
    // The dragged entry has to be one of the ticked ones.
    EXPECT_EQ(DragSeveral::text(a, {b.id, c.id}, items, joiner), std::nullopt);
    EXPECT_EQ(DragSeveral::text(a, {a.id, QUuid::createUuid()}, items, joiner), std::nullopt);
    EXPECT_EQ(DragSeveral::text(a, {a.id, picture.id}, items, joiner), std::nullopt);
    EXPECT_EQ(DragSeveral::text(a, {a.id, secret.id}, items, joiner), std::nullopt);
}

} // namespace
} // namespace larkspan
