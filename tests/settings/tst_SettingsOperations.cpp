/*
 * Exercises the shortcuts in AppSettings: defaults, reset, refusal and removal. The shortcut for
 * open defaults to the hot key preset, while screenshot and pasteStack have fixed defaults; a
 * stored shortcut overrides either. Each test opens its own SettingsFixture and compares what the
 * settings report with what the store holds, in one case after reopening from the written text.
 */
#include "common/SettingsFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {
constexpr int CtrlAlt = Shortcut::Control | Shortcut::Option;
}

TEST(ShortcutSettingsTest, DefaultsFollowTheHotKeyPreset)
{
    struct Case {
        HotKeyPreset preset;
        Shortcut open;
    };
    // The masks are spelled as raw numbers so that a changed modifier bit shows up; 0x1800 equals
    // CtrlAlt.
    for (const Case& c : {Case{HotKeyPreset::ctrlOptV, {9, 0x1800}}, Case{HotKeyPreset::ctrlShiftV, {9, 0x1200}},
                          Case{HotKeyPreset::ctrlOptSpace, {49, 0x1800}}}) {
        SettingsFixture f;
        AppSettings& s = f.open();
        s.setHotKey(c.preset);
        EXPECT_EQ(s.shortcut(ShortcutAction::open), c.open);
        // These two must stay the same for every preset.
        EXPECT_EQ(s.shortcut(ShortcutAction::screenshot), (Shortcut{17, CtrlAlt | Shortcut::Shift}));
        EXPECT_EQ(s.shortcut(ShortcutAction::pasteStack), (Shortcut{11, CtrlAlt}));
    }
}

// Removing the stored entry would not be enough for open, because the ctrlShiftV preset would
// apply again. The reset therefore stores Ctrl+Alt+V explicitly, and that entry has to survive a
// reopen.
TEST(ShortcutSettingsTest, ResetOfOpenAlwaysEndsWithCtrlAltV)
{
    SettingsFixture f;
    f.writeIni("hotKey=ctrlShiftV\n");
    AppSettings& s = f.open();
    EXPECT_EQ(s.shortcut(ShortcutAction::open), (Shortcut{9, 0x1200}));
    s.resetShortcut(ShortcutAction::open);
    EXPECT_EQ(s.shortcut(ShortcutAction::open), (Shortcut{9, CtrlAlt}));
    EXPECT_EQ(s.shortcuts().value("open"), (Shortcut{9, CtrlAlt}));
    AppSettings& again = f.reopenFromText();
    EXPECT_EQ(again.shortcut(ShortcutAction::open), (Shortcut{9, CtrlAlt}));

    // For the others the default already is the standard one: nothing stays stored.
    ASSERT_EQ(again.setShortcut(Shortcut{5, Shortcut::Command}, ShortcutAction::pasteStack), std::nullopt);
    again.resetShortcut(ShortcutAction::pasteStack);
    EXPECT_FALSE(again.shortcuts().contains("pasteStack"));
    EXPECT_EQ(again.shortcut(ShortcutAction::pasteStack), (Shortcut{11, CtrlAlt}));
}

TEST(ShortcutSettingsTest, SetShortcutRefusesWithASentence)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    // Counts accepted changes only, so the refusals below must leave it at 0.
    QSignalSpy spy(&s, &AppSettings::shortcutsChanged);

    EXPECT_EQ(s.setShortcut(Shortcut{9, Shortcut::Shift}, ShortcutAction::open),
              QStringLiteral("Include Ctrl, Alt or Super so it doesn't get in the way of typing."));
    // No modifier at all is refused just as Shift alone is.
    EXPECT_EQ(s.setShortcut(Shortcut{9, 0}, ShortcutAction::open).has_value(), true);
    // Nothing is stored yet, so this clash and the next are with defaults: a default occupies its
    // keys as a stored shortcut does.
    EXPECT_EQ(s.setShortcut(Shortcut{17, CtrlAlt | Shortcut::Shift}, ShortcutAction::pasteStack),
              QStringLiteral("Ctrl+Alt+Shift+T is already used for Screenshot to text."));
    EXPECT_EQ(s.setShortcut(Shortcut{9, CtrlAlt}, ShortcutAction::screenshot),
              QStringLiteral("Ctrl+Alt+V is already used for Open Larkspan."));
    EXPECT_EQ(spy.size(), 0);
    EXPECT_FALSE(f.store->contains("shortcuts"));

    // The action's own shortcut is no clash; Super+Shift+V is free.
    EXPECT_EQ(s.setShortcut(Shortcut{9, CtrlAlt}, ShortcutAction::open), std::nullopt);
    EXPECT_EQ(s.setShortcut(Shortcut{9, Shortcut::Command | Shortcut::Shift}, ShortcutAction::screenshot),
              std::nullopt);
    EXPECT_EQ(s.shortcut(ShortcutAction::screenshot), (Shortcut{9, 0x0300}));
    // One signal for each accepted call, even though the one for open equals its default.
    EXPECT_EQ(spy.size(), 2);

    // The first clash in action order is the one named.
    EXPECT_EQ(s.setShortcut(Shortcut{9, 0x0300}, ShortcutAction::open),
              QStringLiteral("Shift+Super+V is already used for Screenshot to text."));

    // Nothing removes the stored shortcut and the default applies again.
    EXPECT_EQ(s.setShortcut(std::nullopt, ShortcutAction::screenshot), std::nullopt);
    EXPECT_EQ(s.shortcut(ShortcutAction::screenshot), (Shortcut{17, CtrlAlt | Shortcut::Shift}));
    // The refused call in between added nothing; the removal is the third signal.
    EXPECT_EQ(spy.size(), 3);
}
