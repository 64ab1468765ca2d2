/*
 * Checks how raw guesses become a picture's labels, first as plain lists and then through a call
 * that returns a QFuture. The list steps are compared directly. The future must finish before its
 * result is taken, and that is also where a failure is rethrown.
 */
#include "common/TestEnv.h"
#include "pictures/PictureLabels.h"
#include "pictures/TextRecognition.h"

#include <gtest/gtest.h>

#include <QThread>

namespace larkspan::test {
namespace {

TEST(PictureLabelsTest, CleaningKeepsDistinctLabelsInOrder)
{
    // Duplicates are matched without case and the first spelling stays; "_" becomes blank and is
    // dropped, while an inner line break survives. Twelve labels go in, eight come out.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"outdoor", "sky", "Sky"}, {"outdoor", "sky"}},
        {{"_", " \t", "cat"}, {"cat"}},
        {{"sports_car", "_dog_"}, {"sports car", "dog"}},
        {{"Line\nbreak "}, {"Line\nbreak"}},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, {"a", "b", "c", "d", "e", "f", "g", "h"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureLabels::clean(c.in), c.out) << c.in.join(QLatin1Char('|')).toStdString();
}

TEST(PictureLabelsTest, OnlyConfidentClassificationsBecomeLabels)
{
    // The unsure guess ranks first, so rank alone can't earn a label.
    const QList<ImageClassifier::Classification> ranked = {
        {QStringLiteral("blurry_guess"), false}, {QStringLiteral("beach"), true}, {QStringLiteral("sea"), true}};
    EXPECT_EQ(PictureLabels::fromClassifications(ranked), (QStringList{"beach", "sea"}));
}

TEST(PictureLabelsTest, SystemClassifierGivesNoLabelsAndLimitsApply)
{
    QFuture<QStringList> none = PictureLabels::labels("picture", 5);
    // Asserted because result() blocks on an unfinished future.
    ASSERT_TRUE(waitUntil([&] { return none.isFinished(); }));
    EXPECT_TRUE(none.result().isEmpty());

    // Sleeping 300 ms outlasts the 0.05 limit, so the late list must not arrive.
    QFuture<QStringList> slow = PictureLabels::labels("picture", 0.05, [](const QByteArray&) {
        QThread::msleep(300);
        return QStringList{QStringLiteral("late")};
    });
    ASSERT_TRUE(waitUntil([&] { return slow.isFinished(); }));
    EXPECT_THROW(slow.result(), VisionCall::TimedOut);

    QFuture<QStringList> failing = PictureLabels::labels(
        "picture", 5, [](const QByteArray&) -> QStringList { throw Error(QStringLiteral("not a picture")); });
    ASSERT_TRUE(waitUntil([&] { return failing.isFinished(); }));
    EXPECT_THROW(failing.result(), Error);
}

} // namespace
} // namespace larkspan::test
