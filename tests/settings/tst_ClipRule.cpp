/*
 * Pins the stored texts of rule kinds and actions, so a renamed or reordered entry fails here.
 */
#include "settings/ClipRule.h"

#include "common/StoredNames.h"

#include <gtest/gtest.h>

using namespace larkspan;

TEST(ClipRuleTest, StoredNamesOfKindsAndActions)
{
    // The lambda picks the RuleKind overload of toString, which RuleAction has too.
    expectStoredNames(allRuleKinds(), [](RuleKind k) { return toString(k); }, ruleKindFromString,
                      {"any", "link", "email", "code", "text", "image", "file"});
    expectStoredNames(allRuleActions(), [](RuleAction a) { return toString(a); }, ruleActionFromString,
                      {"collection", "pin", "deleteAfter", "skip", "note", "runShortcut"});
}
