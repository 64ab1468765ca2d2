#include "ai/AIService.h"
#include "base/Timeout.h"
#include "common/TestEnv.h"
#include "fakes/FakeLanguageModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QtConcurrentRun>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The error sentence of a finished future, or its value.
QString outcome(QFuture<QString> future)
{
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    try {
        return future.result();
    } catch (const Error& e) {
        return QStringLiteral("error: ") + e.errorDescription();
    }
}

class AIServiceTest : public ::testing::Test {
protected:
    ManualClock clock;
    FakeLanguageModel model;
};

} // namespace

TEST_F(AIServiceTest, AvailabilityIsAskedAtMostOncePerSecond)
{
    model.reason = QStringLiteral("The local AI model isn't answering.");
    AIService ai(&model, clock);
    EXPECT_EQ(model.probes, 1); // asked at once, so the first reads have an answer
    EXPECT_EQ(ai.unavailableReason(), model.reason);
    clock.advanceSeconds(0.9);
    EXPECT_FALSE(ai.isAvailable());
    EXPECT_EQ(model.probes, 1);

    // An available answer is cached too: a model that goes away shows after the second.
    clock.advanceSeconds(0.1);
    model.reason.reset();
    QSignalSpy changed(&ai, &AIService::availabilityChanged);
    EXPECT_TRUE(ai.isAvailable());
    EXPECT_EQ(model.probes, 2);
    EXPECT_EQ(changed.count(), 1);
    model.reason = QStringLiteral("No local AI model is set up.");
    clock.advanceSeconds(0.5);
    EXPECT_TRUE(ai.isAvailable());
    clock.advanceSeconds(0.5);
    EXPECT_EQ(ai.unavailableReasonText(), QStringLiteral("No local AI model is set up."));
    EXPECT_EQ(model.probes, 3);
}

TEST_F(AIServiceTest, SlowProbeNeverHoldsUpAReader)
{
    model.holdProbes = true;
    AIService ai(&model, clock);
    QSignalSpy changed(&ai, &AIService::availabilityChanged);
    // Before any answer: not available, and reading again asks nothing more while one is out.
    EXPECT_EQ(ai.unavailableReason(), QStringLiteral("The local AI model isn't answering."));
    clock.advanceSeconds(3);
    EXPECT_FALSE(ai.isAvailable());
    EXPECT_EQ(model.probes, 1);

    model.answerProbe(0, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    EXPECT_TRUE(ai.isAvailable());

    // A stale answer is given while the fresh one is on its way.
    clock.advanceSeconds(1);
    EXPECT_TRUE(ai.isAvailable());
    EXPECT_EQ(model.probes, 2);
    model.answerProbe(1, QStringLiteral("The AI address must be on this computer."));
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(ai.unavailableReasonText(), QStringLiteral("The AI address must be on this computer."));
}

// "Check again" right after a model server started (or stopped): the answer it waits for is one
// asked after the press, never the cached one nor a probe that was already out before it.
TEST_F(AIServiceTest, CheckNowAsksAfreshAndTellsWhenThatAnswerIsIn)
{
    model.holdProbes = true;
    AIService ai(&model, clock);
    QSignalSpy first(&ai, &AIService::availabilityChanged);
    model.answerProbe(0, QStringLiteral("The local AI model isn't answering."));
    ASSERT_TRUE(waitUntil([&] { return first.count() == 1; }));
    QSignalSpy checking(&ai, &AIService::checkingChanged);
    QSignalSpy checked(&ai, &AIService::checked);
    QSignalSpy changed(&ai, &AIService::availabilityChanged);

    // The cached answer is fresh, and still the model is asked.
    ai.checkNow();
    EXPECT_EQ(model.probes, 2);
    EXPECT_TRUE(ai.isChecking());
    EXPECT_EQ(checking.count(), 1);
    model.answerProbe(1, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return checked.count() == 1; }));
    EXPECT_FALSE(ai.isChecking());
    EXPECT_EQ(checking.count(), 2);
    EXPECT_TRUE(ai.isAvailable());
    EXPECT_EQ(changed.count(), 1);

    // Pressed while a probe of the cache is out: that probe's answer does not end the check.
    clock.advanceSeconds(2);
    EXPECT_TRUE(ai.isAvailable()); // the stale answer; a probe goes out
    ASSERT_EQ(model.probes, 3);
    ai.checkNow();
    EXPECT_TRUE(ai.isChecking());
    EXPECT_EQ(model.probes, 3);
    model.answerProbe(2, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return model.probes == 4; }));
    EXPECT_TRUE(ai.isChecking());
    EXPECT_EQ(checked.count(), 1);
    model.answerProbe(3, QStringLiteral("The local AI model isn't answering."));
    ASSERT_TRUE(waitUntil([&] { return checked.count() == 2; }));
    EXPECT_FALSE(ai.isChecking());
    EXPECT_EQ(ai.unavailableReasonText(), QStringLiteral("The local AI model isn't answering."));
    EXPECT_EQ(changed.count(), 2);
}

// While a window that shows the availability is open, the model is asked again on its own, so a
// server that stops shows without anyone asking.
TEST_F(AIServiceTest, KeptFreshTheModelIsAskedAgainOnItsOwn)
{
    AIService ai(&model, clock);
    ASSERT_TRUE(waitUntil([&] { return ai.isAvailable(); }));
    QSignalSpy changed(&ai, &AIService::availabilityChanged);
    const int asked = model.probes;
    model.reason = QStringLiteral("The local AI model isn't answering.");
    ai.setKeptFresh(true);
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }, 15000));
    EXPECT_FALSE(ai.isAvailable());
    ASSERT_TRUE(waitUntil([&] { return model.probes >= asked + 2; }, 15000)) << "asked only once";

    ai.setKeptFresh(false);
    const int stopped = model.probes;
    QTest::qWait(int(AIService::freshSeconds * 1000) + 500);
    EXPECT_EQ(model.probes, stopped);

    AIService none(nullptr, clock);
    none.setKeptFresh(true);
    EXPECT_FALSE(none.isKeptFresh());
    QSignalSpy noneChecked(&none, &AIService::checked);
    none.checkNow();
    EXPECT_EQ(noneChecked.count(), 1);
    EXPECT_FALSE(none.isChecking());
}

TEST_F(AIServiceTest, WithoutAProviderNothingIsSetUp)
{
    AIService ai(nullptr, clock);
    QSignalSpy working(&ai, &AIService::isWorkingChanged);
    EXPECT_EQ(ai.unavailableReason(), QStringLiteral("No local AI model is set up."));
    EXPECT_EQ(outcome(ai.run(QStringLiteral("Summarize."), QStringLiteral("text"))),
              QStringLiteral("error: No local AI model is set up."));
    EXPECT_EQ(working.count(), 0);
}

TEST_F(AIServiceTest, RunGivesTheAnswerOrTheModelsOwnError)
{
    AIService ai(&model, clock);
    QFuture<QString> first = ai.run(QStringLiteral("Summarize."), QStringLiteral("  the text \n"));
    ASSERT_EQ(model.requests.size(), 1);
    EXPECT_EQ(model.requests[0], qMakePair(QStringLiteral("Summarize."), QStringLiteral("  the text \n")));
    model.answer(0, QStringLiteral(" An answer, untrimmed.\n"));
    EXPECT_EQ(outcome(first), QStringLiteral(" An answer, untrimmed.\n"));

    QFuture<QString> second = ai.run(QStringLiteral("Explain."), QStringLiteral("long"));
    model.fail(1, QStringLiteral("That text is too long for the on-device model."));
    EXPECT_EQ(outcome(second), QStringLiteral("error: That text is too long for the on-device model."));
    EXPECT_FALSE(ai.isWorking());
}

TEST_F(AIServiceTest, BusyWhileAnyRequestRuns)
{
    AIService ai(&model, clock);
    QSignalSpy working(&ai, &AIService::isWorkingChanged);
    QFuture<QString> first = ai.run(QStringLiteral("a"), QStringLiteral("1"));
    QFuture<QString> second = ai.run(QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_TRUE(ai.isWorking());
    model.answer(0, QStringLiteral("one"));
    EXPECT_EQ(outcome(first), QStringLiteral("one"));
    EXPECT_TRUE(ai.isWorking()); // the first to finish does not end the second
    model.fail(1, QStringLiteral("The local AI model isn't answering."));
    outcome(second);
    EXPECT_FALSE(ai.isWorking());
    EXPECT_EQ(working.count(), 2);
}

TEST_F(AIServiceTest, NinetySecondsEndTheRequestAndDropALateAnswer)
{
    AIService ai(&model, clock);
    QFuture<QString> request = ai.run(QStringLiteral("Explain."), QStringLiteral("text"));
    clock.advanceSeconds(89.9);
    EXPECT_FALSE(request.isFinished());
    clock.advanceSeconds(0.1);
    EXPECT_EQ(outcome(request),
              QStringLiteral("error: The on-device model took too long to answer. Try again in a moment."));
    EXPECT_FALSE(ai.isWorking());
    EXPECT_TRUE(model.wasCancelled(0)); // the request is abandoned
    model.answer(0, QStringLiteral("late"));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome(request),
              QStringLiteral("error: The on-device model took too long to answer. Try again in a moment."));
}

TEST_F(AIServiceTest, TheProvidersOwnTimeLimitReadsAsTheNinetySecondOne)
{
    AIService ai(&model, clock);
    QFuture<QString> request = ai.run(QStringLiteral("Explain."), QStringLiteral("text"));
    clock.advanceSeconds(89);
    model.fail(0, std::make_exception_ptr(LanguageModelProvider::TimedOut(QStringLiteral("The server gave up."))));
    EXPECT_EQ(outcome(request),
              QStringLiteral("error: The on-device model took too long to answer. Try again in a moment."));
    EXPECT_FALSE(ai.isWorking());
}

// A request the provider drops, with no answer and no error, reads as the model not answering;
// one still running when the service goes ends cancelled and reaches nothing of it, also when the
// provider answers from another thread afterwards.
TEST_F(AIServiceTest, ADroppedRequestIsNotAnsweringAndAServiceThatGoesIsLeftAlone)
{
    {
        AIService ai(&model, clock);
        QFuture<QString> request = ai.run(QStringLiteral("Explain."), QStringLiteral("text"));
        model.drop(0);
        EXPECT_EQ(outcome(request), QStringLiteral("error: The local AI model isn't answering."));
        EXPECT_FALSE(ai.isWorking());
    }

    QFuture<QString> orphan;
    {
        AIService ai(&model, clock);
        orphan = ai.run(QStringLiteral("Explain."), QStringLiteral("text"));
    }
    EXPECT_TRUE(orphan.isFinished());
    EXPECT_TRUE(orphan.isCanceled());
    QFuture<void> late = QtConcurrent::run([this] { model.answer(1, QStringLiteral("late")); });
    late.waitForFinished();
    QCoreApplication::processEvents();
    EXPECT_TRUE(orphan.isCanceled());
}

TEST_F(AIServiceTest, PictureTextOrTheNoTextSentence)
{
    AIService ai(&model, clock);
    QString seen;
    ai.setTextRecognition([&seen](const QByteArray& picture, bool) {
        seen = QString::fromLatin1(picture);
        if (picture == "blank")
            return QList<TextObservation>{};
        TextObservation line;
        line.candidates = QStringList{QStringLiteral("Invoice 42")};
        return QList<TextObservation>{line};
    });
    EXPECT_EQ(outcome(ai.extractText("picture")), QStringLiteral("Invoice 42"));
    EXPECT_EQ(seen, QStringLiteral("picture"));
    EXPECT_EQ(outcome(ai.extractText("blank")), QStringLiteral("error: No text found in that image."));
    EXPECT_FALSE(ai.isWorking());
}
