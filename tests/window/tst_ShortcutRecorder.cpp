// Recording a global shortcut from key events as the X server delivers them (key codes of the
// evdev model: 55 is the key labelled V on a US keyboard, 9 is Escape).
#include "WindowFixture.h"

#include "fakes/FakeHotKeyRegistrar.h"
#include "fakes/FakeKeySender.h"
#include "shortcuts/HotKeyService.h"
#include "window/KeyPress.h"
#include "window/ShortcutRecorder.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

class ShortcutRecorderTest : public WindowTest {
protected:
    ShortcutRecorder& make(ShortcutAction action = ShortcutAction::open)
    {
        hotKeys.registerShortcuts();
        recorder = std::make_unique<ShortcutRecorder>(settings, action, &hotKeys, &keys);
        return *recorder;
    }
    // The global hot keys are off (recording) and none is registered.
    bool hotKeysOff() const { return hotKeys.shortcutsSuspended() && registrar.live.isEmpty(); }
    // They are back, registered from the stored shortcuts.
    bool hotKeysBack() const { return !hotKeys.shortcutsSuspended() && !registrar.live.isEmpty(); }
    qsizetype beeps() const { return keys.events.count(QStringLiteral("beep")); }
    // A press as the window gets it: Qt's key, the held modifiers and the X key code.
    bool press(int key, Qt::KeyboardModifiers modifiers, quint32 xKeyCode, QEvent::Type type = QEvent::KeyPress)
    {
        const QKeyEvent event(type, key, modifiers, xKeyCode, 0, 0);
        return recorder->handleKeyEvent(event);
    }

    FakeHotKeyRegistrar registrar;
    // Every key has something to run, so each is registered while the hot keys are on.
    HotKeyService hotKeys{settings, &registrar, {[](bool) {}, [] {}, [] {}, [](int) {}}};
    FakeKeySender keys;
    std::unique_ptr<ShortcutRecorder> recorder;
};

constexpr auto CtrlAlt = Qt::ControlModifier | Qt::AltModifier;

TEST_F(ShortcutRecorderTest, RecordsByKeyPlaceAndSwitchesHotKeysOffMeanwhile)
{
    ShortcutRecorder& r = make();
    EXPECT_EQ(r.buttonText(), "Ctrl+Alt+V");
    EXPECT_FALSE(r.resetShown());
    r.click(nullptr);
    EXPECT_TRUE(r.recording());
    EXPECT_TRUE(hotKeysOff());
    EXPECT_EQ(r.buttonText(), "Press the new shortcut…");

    // Held modifiers show on the button, whatever the event says of the key itself.
    EXPECT_TRUE(press(Qt::Key_Control, Qt::NoModifier, 37));
    EXPECT_TRUE(press(Qt::Key_Alt, Qt::ControlModifier, 64));
    EXPECT_EQ(r.buttonText(), "Ctrl+Alt+…");
    EXPECT_TRUE(press(Qt::Key_Alt, CtrlAlt, 64, QEvent::KeyRelease));
    EXPECT_TRUE(press(Qt::Key_Control, Qt::ControlModifier, 37, QEvent::KeyRelease));
    EXPECT_EQ(r.buttonText(), "Press the new shortcut…");

    // A Russian layout gives Cyrillic "К" on the K key: the place decides, so it is K (40).
    EXPECT_TRUE(press(0x41a, CtrlAlt | Qt::KeypadModifier, 45));
    EXPECT_FALSE(r.recording());
    EXPECT_TRUE(hotKeysBack());
    EXPECT_EQ(settings.shortcut(ShortcutAction::open), (Shortcut{40, Shortcut::Control | Shortcut::Option}));
    EXPECT_EQ(r.buttonText(), "Ctrl+Alt+K");
    EXPECT_TRUE(r.resetShown());
    EXPECT_FALSE(press(Qt::Key_V, CtrlAlt, 55)); // not recording: not taken
}

TEST_F(ShortcutRecorderTest, RefusalsBeepShowWhyAndKeepRecording)
{
    ShortcutRecorder& r = make();
    r.start(nullptr);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 code;
        QString message;
    };
    for (const Case& c : {
             Case{Qt::Key_K, Qt::ShiftModifier, 45,
                  "Include Ctrl, Alt or Super so it doesn't get in the way of typing."},
             Case{Qt::Key_K, Qt::NoModifier, 45, "Include Ctrl, Alt or Super so it doesn't get in the way of typing."},
             // Caps Lock and Num Lock never reach the modifiers; the keypad flag is no modifier.
             Case{Qt::Key_K, Qt::KeypadModifier, 45,
                  "Include Ctrl, Alt or Super so it doesn't get in the way of typing."},
             Case{Qt::Key_B, CtrlAlt, 56, "Ctrl+Alt+B is already used for Paste stack."},
             Case{Qt::Key_7, CtrlAlt | Qt::KeypadModifier, 79, ShortcutRecorder::unusableKeyMessage()},
             Case{Qt::Key_VolumeUp, CtrlAlt, 123, ShortcutRecorder::unusableKeyMessage()},
         }) {
        const qsizetype before = beeps();
        EXPECT_TRUE(press(c.key, c.modifiers, c.code));
        EXPECT_EQ(r.message(), c.message) << c.code;
        EXPECT_EQ(beeps(), before + 1);
        EXPECT_TRUE(r.recording());
    }
    EXPECT_EQ(settings.shortcut(ShortcutAction::open), standardShortcut(ShortcutAction::open));
    EXPECT_TRUE(hotKeysOff()); // the hot keys stay off until the recording ends

    // Its own current combination is accepted again; the message goes.
    EXPECT_TRUE(press(Qt::Key_V, CtrlAlt, 55));
    EXPECT_FALSE(r.recording());
    EXPECT_TRUE(r.message().isEmpty());
    EXPECT_EQ(settings.shortcut(ShortcutAction::open), standardShortcut(ShortcutAction::open));
}

TEST_F(ShortcutRecorderTest, EscapeCancelsAndKeepsTheLastRefusalAndResetRestores)
{
    settings.setShortcut(Shortcut{40, Shortcut::Control | Shortcut::Command}, ShortcutAction::pasteStack);
    ShortcutRecorder& r = make(ShortcutAction::pasteStack);
    EXPECT_TRUE(r.resetShown());
    EXPECT_EQ(r.resetAccessibleName(), "Reset Paste stack shortcut to Ctrl+Alt+B");
    EXPECT_EQ(r.resetHelp(), "Back to Ctrl+Alt+B");
    EXPECT_EQ(r.accessibleName(), "Paste stack shortcut");
    r.start(nullptr);
    EXPECT_FALSE(r.resetShown()); // no Reset while recording
    press(Qt::Key_K, Qt::ShiftModifier, 45);
    ASSERT_FALSE(r.message().isEmpty());
    EXPECT_TRUE(press(Qt::Key_Escape, CtrlAlt, 9)); // Escape, whatever is held, is taken: the popover stays
    EXPECT_FALSE(r.recording());
    EXPECT_TRUE(hotKeysBack());
    EXPECT_FALSE(r.message().isEmpty());
    EXPECT_EQ(settings.shortcut(ShortcutAction::pasteStack), (Shortcut{40, Shortcut::Control | Shortcut::Command}));

    r.reset();
    EXPECT_TRUE(r.message().isEmpty());
    EXPECT_EQ(settings.shortcut(ShortcutAction::pasteStack), standardShortcut(ShortcutAction::pasteStack));
    EXPECT_FALSE(r.resetShown());
}

// What a screen reader hears of the button besides its name follows what the button shows: the
// prompt and the held keys while it records, the stored shortcut otherwise.
TEST_F(ShortcutRecorderTest, TheAccessibleValueSaysWhatTheButtonShows)
{
    ShortcutRecorder& r = make();
    EXPECT_EQ(r.accessibleValue(), "Ctrl+Alt+V");
    r.start(nullptr);
    EXPECT_EQ(r.accessibleValue(), "Press the new shortcut…");
    press(Qt::Key_Control, Qt::NoModifier, 37);
    EXPECT_EQ(r.accessibleValue(), "Ctrl+…");
    press(Qt::Key_K, Qt::ControlModifier, 45);
    EXPECT_FALSE(r.recording());
    EXPECT_EQ(r.accessibleValue(), "Ctrl+K");
    EXPECT_EQ(r.accessibleName(), "Open Larkspan shortcut");
}

TEST_F(ShortcutRecorderTest, ARecorderThatGoesAwayGivesTheHotKeysBack)
{
    make().start(nullptr);
    EXPECT_TRUE(hotKeysOff());
    recorder.reset();
    EXPECT_TRUE(hotKeysBack());
}

TEST(KeyPlaceTest, KeyCodesMapToStoredCodesByPlace)
{
    struct Case {
        quint32 x;
        std::optional<int> stored;
    };
    for (const Case& c :
         {Case{38, 0}, Case{55, 9}, Case{10, 18}, Case{19, 29}, Case{65, 49}, Case{67, 122}, Case{96, 111},
          Case{113, 123}, Case{9, 53}, Case{87, std::nullopt}, Case{250, std::nullopt}}) {
        KeyPress press;
        press.key = Qt::Key_A;
        press.nativeScanCode = c.x;
        EXPECT_EQ(press.shortcutKeyCode(), c.stored) << c.x;
    }
    KeyPress noCode; // no native code: the Qt key decides, the keypad never
    noCode.key = Qt::Key_B;
    EXPECT_EQ(noCode.shortcutKeyCode(), 11);
    noCode.modifiers = Qt::KeypadModifier;
    EXPECT_EQ(noCode.shortcutKeyCode(), std::nullopt);
    KeyPress lock;
    lock.key = Qt::Key_CapsLock;
    lock.nativeScanCode = 66;
    EXPECT_TRUE(lock.isModifierKey());
    EXPECT_EQ(lock.modifierBit(), 0);
    EXPECT_EQ(lock.shortcutKeyCode(), std::nullopt);
}

} // namespace
} // namespace larkspan::test
