/*
 * Checks that global keys reach the right handler and are given back when no longer wanted. A fake
 * registrar stands in for the desktop: it holds the live registrations, can refuse a combination,
 * and passes presses on as a signal carrying the identifier. The first tests work on a single
 * HotKey. The others drive HotKeyService, which reads the settings, registers a key for every
 * action that has a handler, and has to bring the registrations up to date when the settings
 * change.
 */
#include "common/TestEnv.h"
#include "fakes/FakeHotKeyRegistrar.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "shortcuts/HotKey.h"
#include "shortcuts/HotKeyService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace larkspan::test {
namespace {

constexpr int ctrlAlt = Shortcut::Control | Shortcut::Option;
constexpr int keyV = 9, keyT = 17, keyB = 11;

class HotKeyTest : public ::testing::Test {
protected:
    FakeHotKeyRegistrar registrar;
};

// A press runs the handler of the hot key registered under its identifier, once; a hot key that is
// not registered (or no longer) hears nothing, and one that is gone takes its registration along.
TEST_F(HotKeyTest, APressRunsTheRegisteredKeysHandler)
{
    int first = 0, second = 0;
    // Both keys share identifier 901, so the identifier alone can't decide who hears a press: a
    // key that isn't registered must stay silent.
    HotKey a(
        901, [&] { ++first; }, &registrar);
    auto b = std::make_unique<HotKey>(
        901, [&] { ++second; }, &registrar);
    EXPECT_TRUE(registrar.live.isEmpty()); // creating registers nothing

    b->registerKey(keyV, ctrlAlt);
    // Registering again replaces the first combination, so one registration is left, for T, and V
    // is free.
    b->registerKey(keyT, ctrlAlt);
    ASSERT_EQ(registrar.live.size(), 1);
    EXPECT_EQ(registrar.registrationOf(901)->keyCode, keyT);
    EXPECT_FALSE(registrar.press(keyV, ctrlAlt));
    EXPECT_TRUE(registrar.press(keyT, ctrlAlt));
    EXPECT_EQ(first, 0); // same identifier, never registered
    EXPECT_EQ(second, 1);

    a.unregister(); // never registered: nothing happens
    // The one call comes from b, which gave up V to take T.
    EXPECT_EQ(registrar.unregisterCalls, 1);
    // Sent straight as a signal, past the registrar's list of live keys. The key is still
    // registered, so it counts.
    Q_EMIT registrar.pressed(901); // a press that was on its way
    EXPECT_EQ(second, 2);
    b->unregister();
    EXPECT_TRUE(registrar.live.isEmpty());
    Q_EMIT registrar.pressed(901);
    EXPECT_EQ(second, 2);

    b->registerKey(keyB, ctrlAlt);
    // Destroying a registered key has to release it, or the combination would stay taken with no
    // handler behind it.
    b.reset();
    EXPECT_TRUE(registrar.live.isEmpty());
    Q_EMIT registrar.pressed(901);
    EXPECT_EQ(first + second, 2);
}

TEST_F(HotKeyTest, RefusedCombinationStaysUnregistered)
{
    registrar.taken.insert({keyV, ctrlAlt});
    HotKey key(
        902, [] {}, &registrar);
    key.registerKey(keyV, ctrlAlt);
    // A refusal leaves no registration behind, and the same object can then try another
    // combination.
    EXPECT_FALSE(key.ref().has_value());
    key.registerKey(keyB, ctrlAlt);
    EXPECT_TRUE(key.ref().has_value());
    key.unregister();
}

class HotKeyServiceTest : public HotKeyTest {
protected:
    // The handlers just note their calls in the members below, where the tests read them.
    HotKeyServiceTest()
        : defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {}),
          service(settings, &registrar,
                  HotKeyService::Handlers{[this](bool near) { opens.append(near); }, [this] { ++captures; },
                                          [this] { ++stackPastes; }, [this](int n) { quick.append(n); }})
    { }
    ScopedHome home;
    DefaultsStore defaults;
    AppSettings settings;
    QList<bool> opens;
    int captures = 0;
    int stackPastes = 0;
    QList<int> quick;
    // Declared last, so it is destroyed first, while the settings and the lists its handlers write
    // to still exist.
    HotKeyService service;
};

TEST_F(HotKeyServiceTest, DefaultsRegisterTheThreeKeys)
{
    // The signature joins the three combinations, the quick paste modifier and whether quick paste
    // is on.
    EXPECT_EQ(HotKeyService::signature(settings),
              QStringLiteral("CtrlAltV|CtrlAltShiftT|CtrlAltB|controlOption|false"));
    service.registerShortcuts();
    EXPECT_EQ(registrar.live.size(), 3);
    registrar.press(keyV, ctrlAlt);
    EXPECT_FALSE(registrar.press(keyT, ctrlAlt)); // the desktop's terminal key stays free
    registrar.press(keyT, ctrlAlt | Shortcut::Shift);
    registrar.press(keyB, ctrlAlt);
    EXPECT_EQ(opens, QList<bool>{true}); // opens at the cursor by default
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(stackPastes, 1);
    EXPECT_FALSE(registrar.press(20, ctrlAlt)); // quick paste is off: Ctrl+Alt+3 does nothing

    // The location is read when the key is pressed: no new registration is made between this
    // change and the next press.
    settings.setOpenLocation(OpenLocation::menuBar);
    registrar.press(keyV, ctrlAlt);
    EXPECT_EQ(opens, (QList<bool>{true, false}));
}

TEST_F(HotKeyServiceTest, OnlyActionsThatExistTakeAKey)
{
    HotKeyService::Handlers onlyOpen;
    onlyOpen.togglePopover = [this](bool near) { opens.append(near); };
    HotKeyService partial(settings, &registrar, onlyOpen);
    // Quick paste is switched on but has no handler here, so its digit keys must not be taken from
    // other programs.
    settings.setQuickPasteKeys(true);
    partial.registerShortcuts();
    EXPECT_EQ(registrar.live.size(), 1);
    EXPECT_TRUE(registrar.press(keyV, ctrlAlt));
    EXPECT_FALSE(registrar.press(keyT, ctrlAlt | Shortcut::Shift));
    EXPECT_FALSE(registrar.press(keyB, ctrlAlt));
    EXPECT_FALSE(registrar.press(18, ctrlAlt));
}

TEST_F(HotKeyServiceTest, QuickPasteKeysFollowTheirSettings)
{
    service.registerShortcuts();
    settings.setQuickPasteKeys(true);
    service.registerShortcuts();
    // The three actions and the nine digits.
    EXPECT_EQ(registrar.live.size(), 12);
    EXPECT_TRUE(registrar.press(23, ctrlAlt)); // digit 5 is key code 23
    EXPECT_TRUE(registrar.press(22, ctrlAlt)); // digit 6 is key code 22
    EXPECT_EQ(quick, (QList<int>{5, 6}));

    settings.setQuickPasteModifier(QuickPasteModifier::controlShift);
    service.registerShortcuts();
    // The old combination for digit 1 (key code 18) has to be released when the modifier changes,
    // not just joined by the new one.
    EXPECT_FALSE(registrar.press(18, ctrlAlt));
    EXPECT_TRUE(registrar.press(18, Shortcut::Control | Shortcut::Shift));
    EXPECT_EQ(quick.last(), 1);

    settings.setQuickPasteKeys(false);
    service.registerShortcuts();
    EXPECT_EQ(registrar.live.size(), 3);
    // The key objects may stay, but none of them may hold a registration.
    for (const auto& key : service.quickPasteKeys())
        EXPECT_FALSE(key->ref().has_value());
}

TEST_F(HotKeyServiceTest, UnrelatedChangesAndSuspension)
{
    service.followSettings();
    service.registerShortcuts();
    const int calls = registrar.registerCalls;
    settings.setHistoryLimit(50); // unrelated
    // Lets queued work run, so an unchanged call count means that no new registration was made and
    // not that it is still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(registrar.registerCalls, calls);

    settings.setShortcut(Shortcut{9, Shortcut::Control | Shortcut::Shift}, ShortcutAction::open);
    QCoreApplication::processEvents();
    EXPECT_TRUE(registrar.press(9, Shortcut::Control | Shortcut::Shift));
    EXPECT_FALSE(registrar.press(keyV, ctrlAlt));

    service.suspendShortcuts();
    EXPECT_TRUE(registrar.live.isEmpty());
    EXPECT_TRUE(service.shortcutSignature().isEmpty());
    settings.setHistoryLimit(60);
    QCoreApplication::processEvents();
    // An explicit call must not bring the keys back during a suspension; resumeShortcuts() is what
    // ends it.
    service.registerShortcuts();
    EXPECT_TRUE(registrar.live.isEmpty()); // still recording
    EXPECT_FALSE(registrar.press(9, Shortcut::Control | Shortcut::Shift));

    service.resumeShortcuts();
    // Resuming registers the keys by itself, with the changed combination.
    EXPECT_EQ(registrar.live.size(), 3);
    EXPECT_TRUE(registrar.press(9, Shortcut::Control | Shortcut::Shift));
    // One press before the suspension and one after it. The press in between reached nobody.
    EXPECT_EQ(opens.size(), 2);
}

} // namespace
} // namespace larkspan::test
