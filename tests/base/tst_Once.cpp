#include "base/Once.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

using namespace larkspan;

// The first call of the wrapper or of any copy wins; the wrapped function's captures go with it.
TEST(OnceTest, OnlyTheFirstCallOfAnyCopyRuns)
{
    QStringList heard;
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> watch = kept;
    const std::function<void(const QString&)> answer =
        once([&heard, kept = std::move(kept)](const QString& text) { heard << text + QString::number(*kept); });
    const std::function<void(const QString&)> copy = answer;
    EXPECT_FALSE(watch.expired());
    copy(QStringLiteral("first"));
    EXPECT_TRUE(watch.expired()); // let go as it was called
    answer(QStringLiteral("second"));
    copy(QStringLiteral("third"));
    EXPECT_EQ(heard, QStringList{QStringLiteral("first7")});
}

// A function that calls its own wrapper again (an answer that closes its own question) runs once.
TEST(OnceTest, ACallFromWithinDoesNothing)
{
    int calls = 0;
    std::function<void()> wrapper;
    wrapper = once(std::function<void()>([&] {
        ++calls;
        wrapper();
    }));
    wrapper();
    EXPECT_EQ(calls, 1);
}

TEST(OnceTest, AnEmptyFunctionIsNeverCalled)
{
    const std::function<void(int)> nothing = once(std::function<void(int)>());
    EXPECT_NO_THROW(nothing(1)); // not std::bad_function_call
}
