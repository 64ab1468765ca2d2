// When the displays going to sleep trigger the lock: once per step from awake to asleep.
#include "platform/linux/X11DisplayTriggers.h"

#include <gtest/gtest.h>

#include <vector>

namespace larkspan::test {
namespace {

TEST(DisplaysAsleepTest, OneTriggerPerTransitionToAsleep)
{
    struct Row {
        const char* name;
        std::vector<bool> readings; // asleep?
        std::vector<bool> triggers; // a trigger after each reading?
    };
    const Row rows[] = {
        {"awake, asleep: once", {false, true}, {false, true}},
        {"asleep, asleep: nothing more", {false, true, true, true}, {false, true, false, false}},
        {"asleep, awake, asleep: again", {false, true, false, true}, {false, true, false, true}},
        {"awake throughout: never", {false, false, false}, {false, false, false}},
        {"asleep at the start: no trigger until the next sleep",
         {true, true, false, true},
         {false, false, false, true}},
    };
    for (const Row& row : rows) {
        DisplaySleepState state;
        std::vector<bool> got;
        for (const bool asleep : row.readings)
            got.push_back(state.update(asleep));
        EXPECT_EQ(got, row.triggers) << row.name;
        EXPECT_EQ(state.asleep(), row.readings.back()) << row.name;
    }
}

} // namespace
} // namespace larkspan::test
