/*
 * Checks the names finding kinds are stored under, with the conversions to and from text.
 */
#include "privacy/Finding.h"

#include "common/StoredNames.h"

#include <gtest/gtest.h>

using namespace larkspan;

TEST(FindingTest, StoredNamesOfKinds)
{
    expectStoredNames(allFindingKinds(), [](FindingKind k) { return toString(k); }, findingKindFromString,
                      {"CARD", "IBAN", "SSN", "EMAIL", "PHONE", "KEY", "CODE", "NUMBER", "NAME"});
}
