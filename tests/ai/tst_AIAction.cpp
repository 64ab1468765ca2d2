/*
 * Pins the text of the built-in AI actions to literal strings and checks that an item built from
 * an action uses that text as both id and title, so rewording a title fails here.
 */
#include "ai/AIAction.h"

#include "common/StoredNames.h"

#include <gtest/gtest.h>

using namespace larkspan;

TEST(AIActionTest, StoredNamesAreTheTitles)
{
    expectStoredNames(allAIActions(), [](AIAction a) { return toString(a); }, aiActionFromString,
                      {"Summarize", "Clean up", "Translate to English", "Extract text", "Explain"});
    // The built-in item's id and title are that name.
    const AIActionItem item = AIActionItem::builtIn(AIAction::cleanUp);
    EXPECT_EQ(item.id, QStringLiteral("Clean up"));
    EXPECT_EQ(item.title, QStringLiteral("Clean up"));
    EXPECT_FALSE(item.isForImages);
    EXPECT_TRUE(AIActionItem::builtIn(AIAction::extractText).isForImages);
}
