/*
 * Checks which actions are offered for text and for pictures, and how switching them off or adding
 * custom ones changes the lists. Each test opens its own settings through the fixture, changes
 * them through AIActions or the settings object, and reads the list back.
 */
#include "ai/AIActions.h"
#include "common/SettingsFixture.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

TEST(AIActionsTest, ActionsForTextAndPictures)
{
    SettingsFixture f;
    AppSettings& s = f.open();

    QStringList titles;
    for (const AIActionItem& item : AIActions::actions(s, false))
        titles << item.title;
    // Order matters: the built-in titles come first, then three more that are present without the
    // test adding them.
    EXPECT_EQ(titles, (QStringList{"Summarize", "Clean up", "Translate to English", "Explain", "Polite email",
                                   "Explain simply", "Bullet points"}));

    const QList<AIActionItem> pictures = AIActions::actions(s, true);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0], (AIActionItem{"Extract text", "Extract text", "", true}));

    AIActions::setAction(s, AIAction::extractText, false);
    EXPECT_TRUE(AIActions::actions(s, true).isEmpty());
    EXPECT_FALSE(AIActions::isEnabled(s, AIAction::extractText));
    AIActions::setAction(s, AIAction::summarize, false);
    // Switched-off actions are kept by name and must survive the settings being reopened.
    EXPECT_EQ(f.reopenFromText().disabledActions(), (QSet<QString>{"Extract text", "Summarize"}));
    // Taken from the fixture again after the reopen, so the rest does not go through the earlier
    // reference.
    AppSettings& again = *f.settings;
    AIActions::setAction(again, AIAction::summarize, true);
    EXPECT_TRUE(AIActions::isEnabled(again, AIAction::summarize));
    EXPECT_EQ(again.disabledActions(), QSet<QString>{"Extract text"});
}

TEST(AIActionsTest, CustomActionItemsCarryTheirPrompt)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    const CustomAction shout{QUuid::fromString(QStringLiteral("{6f1c1f7c-0f4a-4c1e-9d53-3b2f4fb0a001}")),
                             QStringLiteral("Shout"), QStringLiteral("Make it loud.")};
    const CustomAction empty{QUuid::createUuid(), QStringLiteral("Empty"), QString()};
    s.setCustomActions({shout, empty});
    AIActions::setAction(s, AIAction::summarize, false);

    const QList<AIActionItem> items = AIActions::actions(s, false);
    // Four built-in text actions less Summarize, plus the two custom ones: 3 + 2 = 5. The list set
    // above replaces the three extra titles seen by default.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].title, QStringLiteral("Clean up"));
    // A custom item's id is its UUID in upper case without braces, and its prompt gets the output
    // rule on a new line.
    EXPECT_EQ(items[3], (AIActionItem{"6F1C1F7C-0F4A-4C1E-9D53-3B2F4FB0A001", "Shout",
                                      "Make it loud.\nOutput only the result, with no preamble.", false}));
    // An empty prompt still yields an item, whose instructions begin with the line break.
    EXPECT_EQ(items[4].instructions, QStringLiteral("\nOutput only the result, with no preamble."));
    EXPECT_TRUE(items[2].instructions.startsWith("The user copied this text from their screen"));
    EXPECT_EQ(items[2].instructions.count('\n'), 4);
}
