#include "connector/ClientApprovalPrompt.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "base/Clock.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::ClientApprovalPrompt;

TEST(ClientApprovalPromptTest, RegistrationQuestion)
{
    const auto plain = approvalAlert("Editor", std::nullopt);
    EXPECT_EQ(plain.message, "Allow “Editor” to read your clipboard history?");
    EXPECT_TRUE(plain.informativeText.endsWith("any time in Larkspan's Settings.\n"));
    EXPECT_EQ(plain.buttons, (QStringList{"Don't Allow", "Allow for 1 Hour", "Allow for 30 Days"}));
    EXPECT_EQ(plain.style, Prompter::Alert::Style::warning);
    const auto choice = approvalChoice({});
    EXPECT_EQ(choice.label, "What it can see:");
    EXPECT_EQ(choice.items, (QStringList{"All text history", "Pinned entries and collections"}));
    EXPECT_EQ(choice.selected, 0);
    EXPECT_EQ(choice.checkBox, "Ask me every time it reads");

    const auto asked = approvalAlert("Editor", QString("code (/usr/share/code/code)"));
    EXPECT_TRUE(asked.informativeText.endsWith("Settings.\n\nAsked from: code (/usr/share/code/code)"));
    EXPECT_EQ(approvalChoice({"b", "A", "a"}).items.mid(2),
              (QStringList{"Collection: A", "Collection: a", "Collection: b"}));
}

TEST(ClientApprovalPromptTest, AnswersBecomeApprovals)
{
    const QStringList collections{"b", "A"};
    EXPECT_EQ(approval({0, 2, true}, collections), std::nullopt);
    EXPECT_EQ(approval({-1, 0, false}, collections), std::nullopt);
    EXPECT_EQ(approval({1, 2, true}, collections), (APIApproval{3600, APIScope::collection("A"), true}));
    EXPECT_EQ(approval({2, 1, false}, collections), (APIApproval{2592000, APIScope::pinned(), false}));
    EXPECT_EQ(approval({2, 99, false}, collections)->scope, APIScope::collection("b")); // kept within the list
}

TEST(ClientApprovalPromptTest, ReadQuestion)
{
    const auto one = readAlert("Editor", "your recent copies", 1);
    EXPECT_EQ(one.message, "Let “Editor” read 1 entry?");
    EXPECT_EQ(one.informativeText, "It asked for your recent copies. Nothing is shown here, and nothing leaves your "
                                   "computer except through that app.");
    EXPECT_EQ(readAlert("Editor", "your recent copies", 3).message, "Let “Editor” read 3 entries?");
    const auto names = readAlert("Editor", "the names of your collections", 0);
    EXPECT_EQ(names.message, "Let “Editor” read the names of your collections?");
    EXPECT_EQ(names.informativeText,
              "Nothing is shown here, and nothing leaves your computer except through that app.");
    EXPECT_EQ(names.buttons, (QStringList{"Don't Allow", "Allow Once"}));
    EXPECT_TRUE(readAllowed(1));
    EXPECT_FALSE(readAllowed(0));
    EXPECT_FALSE(readAllowed(-1));
}
