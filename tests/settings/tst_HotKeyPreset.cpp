/*
 * Pins the stored text of each hot key preset and the way back through hotKeyPresetFromString.
 */
#include "settings/HotKeyPreset.h"

#include "common/StoredNames.h"

#include <gtest/gtest.h>

using namespace larkspan;

TEST(HotKeyPresetTest, StoredNames)
{
    expectStoredNames(allHotKeyPresets(), [](HotKeyPreset p) { return toString(p); }, hotKeyPresetFromString,
                      {"ctrlOptV", "ctrlShiftV", "ctrlOptSpace"});
}
