/*
 * Drives the settings screen as its interface would, by switching, choosing, pressing, typing a
 * password or sending key events for a row's id, then reads back the rows shown and the settings
 * stored. A shared fixture wraps fakes for health facts, applications, file dialogs and
 * authentication into one services object, and the screen is built on that. Settings, store and
 * clock are shared with those fakes, so a test can change a setting from either side and check the
 * other. Two tests work below the screen: one builds health rows straight from facts, the other
 * feeds line lists to the row model and counts its change signals.
 */
#include "SettingsFakes.h"
#include "WindowFixture.h"

#include "ai/AIService.h"
#include "fakes/FakeAuthenticator.h"
#include "fakes/FakeHotKeyRegistrar.h"
#include "fakes/FakeLanguageModel.h"
#include "import/MaccyImporter.h"
#include "privacy/PlaceholderMap.h"
#include "shortcuts/HotKeyService.h"
#include "settings/AppPasteRule.h"
#include "window/SettingsScreen.h"
#include "window/ShortcutRecorder.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace larkspan::test {
namespace {

using Control = SettingsLine::Control;
using LineKind = SettingsLine::Kind;
using Page = WindowTypes::SettingsPage;

// Returns a pointer into the list passed in, so the list must outlive the pointer and must not
// change while it is used. A missing id gives nullptr, which some tests use to prove that a row is
// gone. With duplicate ids the first one wins.
const SettingsLine* find(const QList<SettingsLine>& lines, const QString& id)
{
    for (const SettingsLine& line : lines) {
        if (line.id == id)
            return &line;
    }
    return nullptr;
}

// Flattens a section to its row ids so that one comparison covers both order and separators. A
// divider becomes "-" whatever its own id is, so a section of two rows reads as first, "-",
// second.
QStringList ids(const QList<SettingsLine>& lines)
{
    QStringList out;
    for (const SettingsLine& line : lines)
        out << (line.kind == LineKind::divider ? QStringLiteral("-") : line.id);
    return out;
}

// The members lean on each other, so their order matters: the lock takes the address of the
// authenticator declared before it, and the screen comes after the services it is built on. C++
// destroys members in reverse, so the screen goes first and its services after it.
class SettingsScreenTest : public WindowTest {
protected:
    // Each call gives a fresh set of parts pointing at the fixture's own fakes, so what a test
    // changes in a fake later is seen through the services. The hot key service and the AI service
    // are not filled in here; a test that needs one sets that field before calling makeScreen().
    SettingsServices::Parts parts()
    {
        SettingsServices::Parts p{settings, *store};
        p.health = &health;
        p.apps = &apps;
        p.placeholders = &placeholders;
        p.lock = &passwordLock;
        p.files = &files;
        p.version = QStringLiteral("0.1.0");
        return p;
    }
    // Builds the screen on the given parts, or on the standard ones when none are given.
    SettingsScreen& makeScreen(std::optional<SettingsServices::Parts> with = std::nullopt)
    {
        // The old screen was built on the old services object, so it has to go before the next
        // line's assignment destroys that object.
        screen.reset();
        services = std::make_unique<SettingsServices>(with ? *with : parts());
        screen = std::make_unique<SettingsScreen>(*services);
        return *screen;
    }
    // Hands out a reference, not a copy, so a pointer that find() takes from it is good until the
    // section's rows change. After such a change the row has to be looked up again.
    const QList<SettingsLine>& lines(SettingsSection section) const
    {
        SettingsLinesModel* model = screen->section(section);
        // A missing section is recorded as a failure but does not stop the test, because a
        // function that returns a value can't use ASSERT. The static empty list below gives the
        // caller something valid to refer to.
        EXPECT_NE(model, nullptr) << SettingsPages::sectionTitle(section).toStdString();
        static const QList<SettingsLine> none;
        return model ? model->lines() : none;
    }
    // Details Safe Paste remembers now.
    void mask(int count)
    {
        // Each number makes a different address (person0, person1, person2 for a count of 3), so
        // the number remembered equals the count and no two fall together as one detail.
        for (int i = 0; i < count; ++i)
            placeholders.placeholder(QStringLiteral("person%1@example.org").arg(i), FindingKind::email);
    }

    FakeHealth health;
    FakeAppDirectory apps;
    FakeFileDialogs files;
    // Runs on the fixture's clock rather than the system's, as the lock below does, so time moves
    // when a test says so.
    PlaceholderMap placeholders{PlaceholderMap::defaultLifetime, clock};
    FakeAuthenticator authenticator;
    LockManager passwordLock{settings, clock, &authenticator};
    std::unique_ptr<SettingsServices> services;
    std::unique_ptr<SettingsScreen> screen;
};

using S = SettingsSection;

TEST_F(SettingsScreenTest, PagesAreListedInOrderWithTheirTitles)
{
    EXPECT_EQ(SettingsScreen::pageTitles(),
              (QStringList{QStringLiteral("General"), QStringLiteral("Pasting"), QStringLiteral("Privacy"),
                           QStringLiteral("AI & tools"), QStringLiteral("About")}));
    EXPECT_EQ(SettingsScreen::pageTitle(Page::tools), QStringLiteral("AI & tools"));
    EXPECT_EQ(SettingsScreen::pageTitle(Page::about), QStringLiteral("About"));
    // With no version to show, the footer keeps the space that follows the name.
    EXPECT_EQ(SettingsScreen::footerText(QString()), QStringLiteral("Larkspan "));
    EXPECT_EQ(SettingsScreen::pageAreaHeight(), 400);
}

// One screen object is opened, closed and opened again here, which is why it is built by hand with
// its route and services set separately rather than through makeScreen().
TEST_F(SettingsScreenTest, OpensOnTheWindowsPageWithFreshStateAndBackClosesIt)
{
    makeView();
    // The page is chosen before the settings are shown, so the screen finds it on the route when
    // it opens.
    view->route()->setSettingsPage(Page::privacy);
    view->route()->setShowSettings(true);
    SettingsServices::Parts noLock = parts();
    // Without a lock there is nothing to check a password with, so the switch is refused at once
    // and leaves a message. That message is needed below, to show that reopening clears it.
    noLock.lock = nullptr;
    SettingsServices services(noLock);
    SettingsScreen first;
    first.setRoute(view->route()); // as QML may set them: the route first
    first.setServices(&services);
    EXPECT_EQ(first.page(), Page::privacy);
    EXPECT_EQ(first.sections().size(), 6); // Privacy, Safe Paste, Network, Paste Guard, Self-check, Never record
    first.setPage(Page::general);
    // The path does not exist, so the import fails straight away and leaves the second message
    // that must not survive a reopening.
    first.importFile(QUrl::fromLocalFile(QStringLiteral("/nonexistent/Storage.sqlite")));
    EXPECT_EQ(first.importMessage(), QStringLiteral("Larkspan couldn't open that file."));
    first.toggle("requireUnlock", true); // nothing to check the password with: refused with the message
    ASSERT_TRUE(first.lockMessage());
    // Going back closes the settings through the route, so the flag on the route is what has to
    // change.
    first.back();
    EXPECT_FALSE(view->route()->showSettings());

    // Opened again, on another page: the page and the messages start afresh.
    view->route()->setSettingsPage(Page::general);
    view->route()->setShowSettings(true);
    EXPECT_EQ(first.page(), Page::general);
    EXPECT_FALSE(first.lockMessage());
    EXPECT_FALSE(first.importMessage());
    EXPECT_EQ(first.sections().size(), 3);
    // The third section of the General page is the import one. The cast is needed because the list
    // hands out its sections under a more general type than the model that has the heading.
    EXPECT_EQ(static_cast<SettingsLinesModel*>(first.sections()[2])->heading(),
              QStringLiteral("SWITCHING FROM ANOTHER CLIPBOARD APP"));
}

TEST_F(SettingsScreenTest, GeneralRowsFollowTheirSettings)
{
    makeScreen();
    // Eleven rows with ten dividers between them: a divider stands between neighbours, with none
    // before the first row or after the last. The row for the quick paste modifier is absent
    // because its switch is off at the start.
    EXPECT_EQ(ids(lines(S::general)),
              (QStringList{"launchAtLogin",       "-", "shortcut.open",       "-", "openLocation",    "-",
                           "menuBarSymbol",       "-", "showCountInMenuBar",  "-", "hideMenuBarIcon", "-",
                           "shortcut.screenshot", "-", "shortcut.pasteStack", "-", "quickPasteKeys",  "-",
                           "showCommandHints",    "-", "historyLimit"}));

    // A step and the row texts expected after it. An empty step checks the row as the steps before
    // it left it.
    struct Case {
        std::function<void()> change;
        QString id;
        QString title, subtitle;
    };
    // The order counts, because the cases share one screen and one set of settings. "openLocation"
    // is read first as it stands, then again after choice 1 has been made, and the same pairing is
    // used for the tray icon and the quick paste keys.
    const QList<Case> cases{
        {[] {}, "openLocation", "Open at", "Or the pointer, if the app won't say"},
        {[this] { screen->choose("openLocation", 1); }, "openLocation", "Open at", "Always under the icon"},
        {[] {}, "hideMenuBarIcon", "Hide the tray icon", "Only the shortcut opens it"},
        {[this] { screen->toggle("hideMenuBarIcon", true); }, "hideMenuBarIcon", "Hide the tray icon",
         "Open Larkspan with Ctrl+Alt+V, or open the app again from the file manager"},
        {[] {}, "quickPasteKeys", "Quick paste with Ctrl+Alt+1 to Ctrl+Alt+9",
         "Pastes the Nth item of the list in any app, no window needed"},
        {[this] { settings.setQuickPasteModifier(QuickPasteModifier::controlShift); }, "quickPasteKeys",
         "Quick paste with Ctrl+Shift+1 to Ctrl+Shift+9",
         "Pastes the Nth item of the list in any app, no window needed"},
    };
    for (const Case& c : cases) {
        c.change();
        // Looked up after the change on every round, since the change may have replaced the
        // section's rows and left an earlier pointer stale.
        const SettingsLine* line = find(lines(S::general), c.id);
        ASSERT_NE(line, nullptr) << c.id.toStdString();
        EXPECT_EQ(line->title, c.title);
        EXPECT_EQ(line->subtitle, c.subtitle) << c.id.toStdString();
    }
}

// A refusal stays under its row after Escape, until another row records: then it may name a
// shortcut that has moved since, and goes.
TEST_F(SettingsScreenTest, ARefusalGoesWhenAnotherShortcutRecords)
{
    makeScreen();
    ShortcutRecorder* open = screen->recorder(QStringLiteral("shortcut.open"));
    ShortcutRecorder* stack = screen->recorder(QStringLiteral("shortcut.pasteStack"));
    ASSERT_TRUE(open && stack);
    // Sends a key press straight to a recorder, with no window or focus involved. The last
    // argument is the native scan code, which the event carries beside the Qt key.
    const auto press = [](ShortcutRecorder* r, int key, Qt::KeyboardModifiers modifiers, quint32 code) {
        r->handleKeyEvent(QKeyEvent(QEvent::KeyPress, key, modifiers, code, 0, 0));
    };
    open->start(nullptr);
    press(open, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, 56);
    // The refusal names the action that holds the shortcut, here Paste stack, and that is what
    // makes it go out of date once Paste stack gets another one.
    EXPECT_EQ(open->message(), QStringLiteral("Ctrl+Alt+B is already used for Paste stack."));
    press(open, Qt::Key_Escape, Qt::NoModifier, 9);
    EXPECT_FALSE(open->recording());
    EXPECT_FALSE(open->message().isEmpty());

    stack->start(nullptr);
    EXPECT_TRUE(open->message().isEmpty());
    // Paste stack moves from Ctrl+Alt+B to Ctrl+Alt+N, so the earlier sentence about Ctrl+Alt+B
    // would now be false. It must not come back when this recording ends.
    press(stack, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, 57);
    EXPECT_FALSE(stack->recording());
    EXPECT_TRUE(open->message().isEmpty());
}

// One row records at a time: starting another row's recording ends the first, whose next key is
// then no longer taken as its shortcut, and the global hot keys stay off until the last recording
// ends (the first one's end does not switch them on again under the second).
TEST_F(SettingsScreenTest, StartingAnotherRecordingEndsTheFirst)
{
    FakeHotKeyRegistrar registrar;
    HotKeyService hotKeys{settings, &registrar, {[](bool) {}, [] {}, [] {}, [](int) {}}};
    // The shortcuts are registered first so that there are live ones to take away. Otherwise the
    // check below that none are live would pass without proving anything.
    hotKeys.registerShortcuts();
    SettingsServices::Parts with = parts();
    // Lets the recorders reach the service, so that starting and ending a recording can suspend
    // and restore the global keys.
    with.hotKeys = &hotKeys;
    makeScreen(with);
    ShortcutRecorder* open = screen->recorder(QStringLiteral("shortcut.open"));
    ShortcutRecorder* text = screen->recorder(QStringLiteral("shortcut.screenshot"));
    ASSERT_TRUE(open && text);
    // Unlike the helper of the test before, this one returns the recorder's answer: true when it
    // took the key, false when it left the key alone.
    const auto press = [](ShortcutRecorder* r, int key, quint32 code) {
        return r->handleKeyEvent(QKeyEvent(QEvent::KeyPress, key, Qt::ControlModifier | Qt::AltModifier, code, 0, 0));
    };
    open->click(nullptr);
    text->click(nullptr);
    EXPECT_FALSE(open->recording());
    // The first row ended without a new key, so its button shows the shortcut it had before.
    EXPECT_EQ(open->buttonText(), QStringLiteral("Ctrl+Alt+V"));
    EXPECT_TRUE(text->recording());
    // Ending the first recording must not lift the suspension that the second still needs. If it
    // did, a global shortcut pressed now could fire instead of being recorded.
    EXPECT_TRUE(hotKeys.shortcutsSuspended());
    EXPECT_TRUE(registrar.live.isEmpty());

    // Ctrl+Alt+K: the screenshot's new shortcut; the key after it is no one's.
    EXPECT_FALSE(press(open, Qt::Key_K, 45));
    EXPECT_TRUE(press(text, Qt::Key_K, 45));
    EXPECT_FALSE(text->recording());
    EXPECT_FALSE(press(open, Qt::Key_J, 44));
    // The stored key code is 40 although the event carried scan code 45, so the recorder
    // translates the key into the numbering that shortcuts use. The Alt of the event is stored as
    // Option.
    EXPECT_EQ(settings.shortcut(ShortcutAction::screenshot), (Shortcut{40, Shortcut::Control | Shortcut::Option}));
    EXPECT_EQ(settings.shortcut(ShortcutAction::open), standardShortcut(ShortcutAction::open));
    // The last recording has ended, so the suspension is lifted and the registrar has live keys
    // again.
    EXPECT_FALSE(hotKeys.shortcutsSuspended());
    EXPECT_FALSE(registrar.live.isEmpty());
}

TEST_F(SettingsScreenTest, QuickPasteKeysRowComesWithItsSwitchBelowIt)
{
    makeScreen();
    SettingsLinesModel* general = screen->section(S::general);
    // Listens from before the switch is pressed, because the insertion happens while toggle()
    // runs.
    QSignalSpy inserted(general, &QAbstractItemModel::rowsInserted);
    screen->toggle("quickPasteKeys", true);
    EXPECT_TRUE(settings.quickPasteKeys());
    const QStringList after = ids(general->lines());
    const qsizetype at = after.indexOf("quickPasteKeys");
    // Four entries from the switch onwards show that the new row sits right below it with a
    // divider on either side, so the rest of the section has only moved down.
    EXPECT_EQ(after.mid(at, 4), (QStringList{"quickPasteKeys", "-", "quickPasteModifier", "-"}));
    EXPECT_GE(inserted.count(), 1); // inserted, not a reset: the switch keeps its place
    const SettingsLine* keys = find(general->lines(), "quickPasteModifier");
    EXPECT_EQ(keys->choices.first(), QStringLiteral("Ctrl+Alt + number"));
    // Choices count from 0, so index 3 is the fourth one and stores Ctrl+Shift.
    screen->choose("quickPasteModifier", 3);
    EXPECT_EQ(settings.quickPasteModifier(), QuickPasteModifier::controlShift);
    screen->toggle("quickPasteKeys", false);
    EXPECT_EQ(find(general->lines(), "quickPasteModifier"), nullptr);
    // Ten dividers is the count before the switch was turned on: the extra row took its own
    // divider with it, leaving no two side by side and none at the end.
    EXPECT_EQ(ids(general->lines()).count("-"), 10);
}

// No step here changes the page, yet the cases include rows of both General and Privacy, so a
// choice is applied by the row's id and not by what is on view.
TEST_F(SettingsScreenTest, MenusShowTheStoredChoiceOrNoneAndWriteTheChosenValue)
{
    settings.setRequireUnlock(true); // the lock's row shows only while it is on
    makeScreen();
    // The value is read back as an int so that all cases fit one table. Settings that aren't
    // numbers are compared with the value wanted, which gives 1 for a match.
    struct Case {
        QString id;
        int choose;
        std::function<int()> stored;
        int expected;
    };
    // The chosen number is a position in the menu and not the value stored: position 4 of the
    // history limits stores 500, position 3 of the retention menu stores 30 days. The last case
    // relies on the first, since the 500 it expects is what the first one stored.
    const QList<Case> cases{
        {"historyLimit", 4, [this] { return settings.historyLimit(); }, 500},
        {"menuBarSymbol", 2, [this] { return int(settings.menuBarSymbol() == QStringLiteral("tray.full")); }, 1},
        {"lockAfterMinutes", 0, [this] { return settings.lockAfterMinutes(); }, 0},
        {"retentionDays", 3, [this] { return settings.retentionDays(); }, 30},
        {"safePasteHours", 2, [this] { return settings.safePasteHours(); }, 12},
        {"sensitiveMode", 1, [this] { return int(settings.sensitiveMode() == SensitiveMode::skip); }, 1},
        {"historyLimit", 99, [this] { return settings.historyLimit(); }, 500}, // out of range: unchanged
    };
    for (const Case& c : cases) {
        screen->choose(c.id, c.choose);
        EXPECT_EQ(c.stored(), c.expected) << c.id.toStdString();
    }
    EXPECT_EQ(find(lines(S::general), "historyLimit")->currentIndex, 4);
    EXPECT_EQ(find(lines(S::general), "historyLimit")->choices.first(), QStringLiteral("25 items"));
    // A limit of 300 is not among the menu's choices. The row then shows no choice (-1) rather
    // than the nearest one, and the stored number is left as it is. The change is made in the
    // settings directly, so this also shows the row following them.
    settings.setHistoryLimit(300);
    EXPECT_EQ(find(lines(S::general), "historyLimit")->currentIndex, -1);
}

// Calls the row builder directly with made-up facts, so no screen or fake health source takes
// part.
TEST_F(SettingsScreenTest, HealthRowsShowWhatWorksHere)
{
    struct Case {
        const char* name;
        std::function<void(HealthFacts&)> facts;
        QString id;
        Control control;
        QString subtitle;
    };
    // An empty step tests the facts at their defaults: sending keys, reading the screen and the
    // tray count as not working, while the AI and the clipboard count as fine. The other cases set
    // just the facts that their row depends on.
    const QList<Case> cases{
        {"keys", [](HealthFacts& f) { f.canSendKeys = true; }, "health.keys", Control::okMark,
         "Pastes for you and expands snippets"},
        {"no keys", [](HealthFacts&) {}, "health.keys", Control::warningMark,
         "The X server has no XTEST extension, so Larkspan can't paste for you or expand snippets"},
        {"no screen", [](HealthFacts&) {}, "health.screen", Control::warningMark,
         "This session doesn't let programs read the screen, so screenshot to text can't work"},
        {"ai reason", [](HealthFacts& f) { f.aiUnavailableReason = QStringLiteral("No model file is installed."); },
         "health.ai", Control::warningMark, "No model file is installed."},
        {"ai ready", [](HealthFacts&) {}, "health.ai", Control::okMark, "AI actions are ready"},
        {"unrestricted", [](HealthFacts&) {}, "health.clipboard", Control::okMark, "Larkspan can read what you copy"},
        {"keyring", [](HealthFacts& f) { f.encryption = HealthFacts::Encryption::keyring; }, "health.encryption",
         Control::okMark, "History, snippets and images are encrypted; the key is in your keyring"},
        {"key file", [](HealthFacts& f) { f.encryption = HealthFacts::Encryption::keyFile; }, "health.encryption",
         Control::okMark,
         "History, snippets and images are encrypted; no keyring answered, so the key is in a private key file, "
         "protected only by file permissions"},
        {"no key", [](HealthFacts& f) { f.noEncryptionReason = QStringLiteral("the keyring is locked"); },
         "health.encryption", Control::warningMark, "This run's files are not encrypted: the keyring is locked"},
        {"demo",
         [](HealthFacts& f) {
             // The key is marked as being in the keyring as well, to prove that demonstration mode
             // wins: the row must warn although encryption seems to be in place.
             f.encryption = HealthFacts::Encryption::keyring;
             f.demo = true;
         },
         "health.encryption", Control::warningMark, "Demonstration mode: files are not encrypted"},
        {"no tray", [](HealthFacts&) {}, "health.tray", Control::warningMark,
         "Your desktop shows no tray, so open Larkspan with its shortcut"},
        {"name held", [](HealthFacts& f) { f.nameHeldBy = QStringLiteral("/usr/bin/example (process 4242)"); },
         "health.busName", Control::warningMark,
         "Another program holds it: /usr/bin/example (process 4242). Automations and a second start reach that "
         "program instead of Larkspan until it lets go; then Larkspan takes the name back."},
    };
    for (const Case& c : cases) {
        // New facts for each case, so nothing set by one leaks into the next.
        HealthFacts facts;
        c.facts(facts);
        const QList<SettingsLine> rows = SettingsPages::healthSection(facts);
        const SettingsLine* line = find(rows, c.id);
        // Ends the test at a missing row, because the lines below read through the pointer.
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(line->control, c.control) << c.name;
        // The colour follows the mark: green beside an OK mark, orange beside a warning.
        EXPECT_EQ(line->tint, c.control == Control::okMark ? QStringLiteral("green") : QStringLiteral("orange"));
        EXPECT_EQ(line->subtitle, c.subtitle) << c.name;
    }
    // Said only while another program holds the name.
    EXPECT_EQ(find(SettingsPages::healthSection({}), QStringLiteral("health.busName")), nullptr);
    // The buttons are in the last row of the section, so a row added after it would break this
    // check.
    EXPECT_EQ(SettingsPages::healthSection({}).last().buttonTexts,
              (QStringList{QStringLiteral("Check again"), QStringLiteral("Replay the tutorial")}));
}

TEST_F(SettingsScreenTest, CheckAgainReadsTheFactsAndReplayShowsTheWelcome)
{
    makeView();
    view->route()->setShowSettings(true);
    makeScreen();
    // Changed after the screen was built. The row must go on showing the old answer until it is
    // told to check again, which the next check proves.
    health.facts.canSendKeys = true;
    EXPECT_EQ(find(lines(S::health), "health.keys")->control, Control::warningMark);
    screen->press("checkAgain");
    EXPECT_EQ(find(lines(S::health), "health.keys")->control, Control::okMark);
    // Replaying clears the stored note that the welcome was seen, and the view's route moves to
    // the welcome although makeScreen() gave this screen no route.
    screen->press("replayTutorial");
    EXPECT_FALSE(settings.hasSeenWelcome());
    EXPECT_EQ(view->route()->screen(), WindowTypes::Screen::welcome);
}

// The model's row of the health check, and the same line on top of the AI & tools page's actions,
// follow the model service while the page shows; "Check again" shows that it waits, then the
// answer it asked for (not the one cached before).
TEST_F(SettingsScreenTest, TheModelsRowsFollowTheServiceAndCheckAgainWaitsForItsAnswer)
{
    FakeLanguageModel model;
    // Holds each probe open until the test answers it by number, so the time between question and
    // answer can be looked at for as long as needed.
    model.holdProbes = true;
    AIService ai(&model, clock);
    const QString down = QStringLiteral("The local AI model isn't answering.");
    // Must exist before the probe is answered, or the signal could be missed and the wait below
    // would run out.
    QSignalSpy answered(&ai, &AIService::availabilityChanged);
    // Number 0 is the probe that the service asked for on being created. Answering it with a
    // reason means the model is unavailable; an empty answer, used further down, means it is
    // ready.
    model.answerProbe(0, down);
    ASSERT_TRUE(waitUntil([&] { return answered.count() == 1; }));
    // The program's health source asks the service at each reading.
    health.facts.aiUnavailableReason = ai.unavailableReason();
    makeView();
    view->route()->setShowSettings(true);
    SettingsServices::Parts withAI = parts();
    withAI.ai = &ai;
    makeScreen(withAI);
    struct Shown {
        QString subtitle;
        Control control;
        bool busy;
    };
    // Both rows (the General page's and the AI & tools page's), which always say the same.
    const auto shown = [this]() -> Shown {
        screen->setPage(Page::general);
        // Copied rather than referred to, because the page is changed before the row found in it
        // is read.
        const QList<SettingsLine> checks = lines(S::health);
        const SettingsLine* health = find(checks, "health.ai");
        screen->setPage(Page::tools);
        const QList<SettingsLine> actions = lines(S::aiActions);
        const SettingsLine* tools = find(actions, "aiAvailability");
        // Comparing addresses proves that the AI row is the very first one of its section. A
        // failure is added by hand and an empty result returned, since ASSERT can't be used in a
        // function that returns a value.
        if (!health || !tools || actions.isEmpty() || &actions.first() != tools) {
            ADD_FAILURE() << "a row is missing, or the AI actions do not start with theirs";
            return {};
        }
        EXPECT_EQ(tools->title, QStringLiteral("The local AI model"));
        EXPECT_EQ(tools->subtitle, health->subtitle);
        EXPECT_EQ(tools->control, health->control);
        EXPECT_EQ(tools->busy, health->busy);
        return {health->subtitle, health->control, health->busy};
    };
    EXPECT_EQ(shown().subtitle, down);
    EXPECT_EQ(shown().control, Control::warningMark);

    // The server was started, then the press.
    health.facts.aiUnavailableReason.reset();
    screen->press("checkAgain");
    // One probe from the creation of the service and one from the press. The press must ask anew
    // even though the first answer is still fresh in the cache.
    ASSERT_EQ(model.probes, 2);
    EXPECT_TRUE(shown().busy);
    EXPECT_EQ(shown().subtitle, QStringLiteral("Checking…"));
    EXPECT_EQ(shown().control, Control::none);
    model.answerProbe(1, std::nullopt);
    // The answer reaches the rows through the event loop, so the test waits for it. Each try reads
    // both pages again, so the two rows are also compared at every step between.
    ASSERT_TRUE(waitUntil([&] { return !shown().busy; }));
    EXPECT_EQ(shown().subtitle, QStringLiteral("AI actions are ready"));
    EXPECT_EQ(shown().control, Control::okMark);

    // The server stopped: the rows follow once the service knows, with no press.
    clock.advanceSeconds(AIService::cacheSeconds + 1);
    EXPECT_TRUE(ai.isAvailable()); // the stale answer; a fresh one is asked for
    ASSERT_EQ(model.probes, 3);
    model.answerProbe(2, down);
    // The health facts were left without a reason, so this text can come from nowhere but the
    // service. It proves that the rows listen to the service and don't wait for a new reading.
    ASSERT_TRUE(waitUntil([&] { return shown().subtitle == down; }));
    EXPECT_EQ(shown().control, Control::warningMark);
}

TEST_F(SettingsScreenTest, ImportAsksForAFileAndShowsTheResultInTheRow)
{
    makeScreen();
    // Kept to compare with later, since neither a cancelled dialog nor an empty address may leave
    // a message in the row.
    const QString standard = find(lines(S::switching), "importMaccy")->subtitle;
    EXPECT_TRUE(standard.startsWith(QStringLiteral("Choose the other app's history file (named Storage.sqlite).")));
    screen->press("importMaccy"); // the dialog is cancelled
    // One title means one dialog was opened, and with the expected wording.
    EXPECT_EQ(files.titles, QStringList{QStringLiteral("Choose the other app's history file")});
    EXPECT_EQ(find(lines(S::switching), "importMaccy")->subtitle, standard);
    screen->importFile(QUrl()); // nothing chosen
    EXPECT_EQ(find(lines(S::switching), "importMaccy")->subtitle, standard);
    // A chosen file is read; what the reader says shows in the row.
    files.openPath = home.path() + QStringLiteral("/Storage.sqlite");
    // A real file with the wrong content, so opening it works and the failure comes from the
    // reader.
    QFile notADatabase(files.openPath);
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write("not a database");
    notADatabase.close();
    // The reader is run directly to learn its own message, so the test doesn't repeat the wording
    // and still notices if the row shows something else.
    QString readerSays;
    try {
        MaccyImporter::read(files.openPath);
    } catch (const Error& error) {
        readerSays = error.errorDescription();
    }
    // Guards the comparison that follows: had the reader accepted the file, there would be no
    // message to look for.
    ASSERT_FALSE(readerSays.isEmpty());
    screen->press("importMaccy");
    EXPECT_EQ(find(lines(S::switching), "importMaccy")->subtitle, readerSays);
    EXPECT_EQ(store->count(), 0);
}

// Rows of the other manager's history come in named after the program they were copied from, as
// the desktop's applications name it (as a live copy is named); a program not installed here
// leaves the name out.
TEST_F(SettingsScreenTest, ImportedEntriesAreNamedAfterTheirProgram)
{
    const QString path = home.path() + QStringLiteral("/Storage.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // Four entries for three situations: 1 and 4 come from a program the directory knows, 2 from
    // one it doesn't, and 3 has no program at all. Each item has one plain text content, joined to
    // it by the item number in the second column.
    const char* const sql =
        "CREATE TABLE ZHISTORYITEM (Z_PK INTEGER PRIMARY KEY, ZFIRSTCOPIEDAT TIMESTAMP, ZLASTCOPIEDAT TIMESTAMP,"
        " ZAPPLICATION VARCHAR, ZPIN VARCHAR);"
        "CREATE TABLE ZHISTORYITEMCONTENT (Z_PK INTEGER PRIMARY KEY, ZITEM INTEGER, ZTYPE VARCHAR, ZVALUE BLOB);"
        "INSERT INTO ZHISTORYITEM VALUES (1, 700000000, 700000000, 'org.gnome.Terminal', NULL);"
        "INSERT INTO ZHISTORYITEM VALUES (2, 700000060, 700000060, 'org.example.Gone', NULL);"
        "INSERT INTO ZHISTORYITEM VALUES (3, 700000120, 700000120, NULL, NULL);"
        "INSERT INTO ZHISTORYITEM VALUES (4, 700000180, 700000180, 'org.gnome.Terminal', NULL);"
        "INSERT INTO ZHISTORYITEMCONTENT VALUES (1, 1, 'public.utf8-plain-text', CAST('ls -la' AS BLOB));"
        "INSERT INTO ZHISTORYITEMCONTENT VALUES (2, 2, 'public.utf8-plain-text', CAST('gone' AS BLOB));"
        "INSERT INTO ZHISTORYITEMCONTENT VALUES (3, 3, 'public.utf8-plain-text', CAST('nowhere' AS BLOB));"
        "INSERT INTO ZHISTORYITEMCONTENT VALUES (4, 4, 'public.utf8-plain-text', CAST('git log' AS BLOB));";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the import, so that the importer opens a finished file that nothing else
    // holds.
    sqlite3_close(db);
    // Terminal is the one program known here, so "org.example.Gone" stays without a name.
    apps.names = {{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")}};
    makeScreen();
    screen->importFile(QUrl::fromLocalFile(path));
    // If the count is wrong, the import row's text is printed, as that is where a failed import
    // says why.
    ASSERT_EQ(store->count(), 4) << find(lines(S::switching), "importMaccy")->subtitle.toStdString();
    // Keyed by the text of each entry, so the check doesn't depend on the order in which the store
    // lists them. An empty value stands for an entry without a program name.
    QMap<QString, std::optional<QString>> named;
    for (const ClipItem& item : store->items())
        named.insert(item.text.toString(), item.sourceApp() ? std::optional<QString>(*item.sourceApp()) : std::nullopt);
    const QMap<QString, std::optional<QString>> expected{{QStringLiteral("ls -la"), QStringLiteral("Terminal")},
                                                         {QStringLiteral("git log"), QStringLiteral("Terminal")},
                                                         {QStringLiteral("gone"), std::nullopt},
                                                         {QStringLiteral("nowhere"), std::nullopt}};
    EXPECT_EQ(named, expected);
}

TEST_F(SettingsScreenTest, PrivacyRowsFollowTheLockAndTheSettings)
{
    makeScreen();
    screen->setPage(Page::privacy);
    EXPECT_EQ(ids(lines(S::privacy)),
              (QStringList{"requireUnlock", "-", "spotlightEnabled", "-", "sensitiveMode", "-", "retentionDays", "-",
                           "hideFromScreenShare", "-", "clearSecretsAfterPaste"}));
    // This row is present but can't be used: it is switched off and disabled, not left out.
    const SettingsLine* share = find(lines(S::privacy), "hideFromScreenShare");
    EXPECT_FALSE(share->enabled);
    EXPECT_FALSE(share->checked);

    // The caption is a row of its own that comes with the switch and is not part of the switch's
    // subtitle.
    screen->toggle("spotlightEnabled", true);
    EXPECT_TRUE(ids(lines(S::privacy)).contains("spotlightCaption"));

    settings.setRequireUnlock(true);
    // Zero is a real choice and not "no limit": the password is asked for each time the window
    // opens, as the subtitle below says.
    settings.setLockAfterMinutes(0);
    // Taken after both settings were changed and used until the next toggle, so the rows it refers
    // to stay the same throughout.
    const QList<SettingsLine>& locked = lines(S::privacy);
    EXPECT_EQ(ids(locked).mid(0, 4), (QStringList{"requireUnlock", "-", "lockAfterMinutes", "-"}));
    EXPECT_EQ(find(locked, "lockAfterMinutes")->subtitle,
              QStringLiteral("Every time the window opens. Other apps and automations can't read your history"));
    EXPECT_FALSE(find(locked, "spotlightEnabled")->enabled);
    EXPECT_EQ(find(locked, "spotlightEnabled")->subtitle,
              QStringLiteral("Off while your password is required, so nothing shows while Larkspan is locked"));
    // The stored search setting is still on, but the lock overrides it, so its caption goes as
    // well.
    EXPECT_FALSE(ids(locked).contains("spotlightCaption"));
    screen->toggle("spotlightEnabled", false); // disabled: ignored
    // The lock hides the effect of this setting without changing it. The user's choice is
    // therefore still there when the lock is turned off.
    EXPECT_TRUE(settings.spotlightEnabled());

    struct Case {
        std::function<void()> change;
        QString id, subtitle;
    };
    const QList<Case> cases{
        {[this] { settings.setSensitiveMode(SensitiveMode::expire); }, "sensitiveMode",
         "Secrets are deleted after 2 minutes"},
        {[this] { settings.setSensitiveMode(SensitiveMode::keep); }, "sensitiveMode", "Keys, tokens, passwords, cards"},
        {[this] { settings.setRetentionDays(0); }, "retentionDays", "Pinned entries are always kept"},
        {[this] { settings.setRetentionDays(7); }, "retentionDays", "Older entries are removed; pinned ones stay"},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(find(lines(S::privacy), c.id)->subtitle, c.subtitle);
    }
}

TEST_F(SettingsScreenTest, TurningTheLockOnAsksFirstAndOffNever)
{
    makeScreen();
    screen->setPage(Page::privacy);
    // Switching on stores nothing by itself. It opens the password row, and the setting waits for
    // the answer to the password sent on the next line.
    screen->toggle("requireUnlock", true);
    screen->submitPassword("lockPassword", "secret");
    ASSERT_EQ(authenticator.reasons.size(), 1);
    EXPECT_FALSE(settings.requireUnlock());
    // While the password is checked the switch shows on, above the password row.
    EXPECT_TRUE(find(lines(S::privacy), "requireUnlock")->checked);
    EXPECT_NE(find(lines(S::privacy), "lockPassword"), nullptr);
    // Being unable to check is a separate outcome from a wrong password. It has its own message,
    // but the lock stays off in both cases.
    authenticator.answer(Authenticator::Outcome::unavailable);
    EXPECT_FALSE(settings.requireUnlock());
    EXPECT_EQ(find(lines(S::privacy), "requireUnlock")->subtitle,
              QStringLiteral("Larkspan can't check your password here, so the lock stays off."));
    EXPECT_FALSE(find(lines(S::privacy), "requireUnlock")->checked);

    screen->toggle("requireUnlock", true);
    screen->submitPassword("lockPassword", "secret");
    authenticator.answer(Authenticator::Outcome::passed);
    EXPECT_TRUE(settings.requireUnlock());
    EXPECT_EQ(find(lines(S::privacy), "requireUnlock")->subtitle,
              QStringLiteral("Asked when you open the clipboard window"));

    screen->toggle("requireUnlock", false);
    EXPECT_FALSE(settings.requireUnlock());
    // Still two, one for each attempt to turn the lock on, so turning it off asked for nothing.
    EXPECT_EQ(authenticator.reasons.size(), 2);

    // An answer arriving after the screen closed reaches only the lock: nothing of the screen is
    // touched.
    screen->toggle("requireUnlock", true);
    screen->submitPassword("lockPassword", "secret");
    // The check is still running at this point. Its answer, given on the next line, must not reach
    // through to the screen that has just been destroyed.
    screen.reset();
    authenticator.answer(Authenticator::Outcome::failed);
    EXPECT_FALSE(settings.requireUnlock());
}

TEST_F(SettingsScreenTest, TheLockTurnsOnWithTheLoginPasswordTypedIntoThePage)
{
    makeScreen();
    screen->setPage(Page::privacy);

    // The switch asks for the password in a row of its own; nothing is stored yet.
    screen->toggle("requireUnlock", true);
    EXPECT_FALSE(settings.requireUnlock());
    const SettingsLine* row = find(lines(S::privacy), "lockPassword");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->control, SettingsLine::Control::password);
    EXPECT_TRUE(row->enabled);
    screen->submitPassword("lockPassword", QString()); // an empty field does nothing
    EXPECT_TRUE(authenticator.passwords.isEmpty());

    // The pointer from before is still good, because the empty password changed no rows. After a
    // real submission the row is looked up again.
    EXPECT_FALSE(row->busy);
    EXPECT_EQ(row->subtitle, QStringLiteral("Press Return to turn the lock on"));

    // A wrong password: while the check runs the field is off and the row shows it is checking;
    // then the switch goes back off, as its message says, and the row goes.
    screen->submitPassword("lockPassword", "wrong");
    ASSERT_TRUE(passwordLock.isAuthenticating());
    row = find(lines(S::privacy), "lockPassword");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->enabled);
    EXPECT_TRUE(row->busy);
    EXPECT_EQ(row->subtitle, QStringLiteral("Checking your password…"));
    EXPECT_TRUE(find(lines(S::privacy), "requireUnlock")->checked);
    screen->submitPassword("lockPassword", "again"); // one check at a time
    screen->toggle("requireUnlock", true);
    // One entry shows that neither the second password nor the second press of the switch started
    // another check while the first was running.
    EXPECT_EQ(authenticator.passwords, QList<std::string>{"wrong"});
    authenticator.answer(Authenticator::Outcome::failed);
    EXPECT_FALSE(settings.requireUnlock());
    EXPECT_FALSE(find(lines(S::privacy), "requireUnlock")->checked);
    // A failed check ends the whole attempt: the row goes and the switch goes back off, so a
    // second try can't be typed into a row left behind.
    EXPECT_EQ(find(lines(S::privacy), "lockPassword"), nullptr);
    EXPECT_EQ(find(lines(S::privacy), "requireUnlock")->subtitle,
              QStringLiteral("Couldn't confirm it's you, so the lock stays off."));

    // Another try starts from the switch; the right password turns the lock on and the row goes.
    screen->toggle("requireUnlock", true);
    row = find(lines(S::privacy), "lockPassword");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->enabled);
    EXPECT_FALSE(row->busy);
    screen->submitPassword("lockPassword", "right");
    authenticator.answer(Authenticator::Outcome::passed);
    EXPECT_TRUE(settings.requireUnlock());
    EXPECT_EQ(find(lines(S::privacy), "lockPassword"), nullptr);

    // Switching off while the row waits takes it away.
    screen->toggle("requireUnlock", false);
    screen->toggle("requireUnlock", true);
    ASSERT_NE(find(lines(S::privacy), "lockPassword"), nullptr);
    screen->toggle("requireUnlock", false);
    EXPECT_EQ(find(lines(S::privacy), "lockPassword"), nullptr);

    // The lock's own check (an unlock prompt) also keeps the field off until it answers.
    settings.setRequireUnlock(false);
    screen->toggle("requireUnlock", true);
    passwordLock.setIsLocked(true);
    // Started on the lock itself and not through the password row. The row must therefore follow
    // the lock's own state, not just the checks it asked for.
    passwordLock.authenticate(Password(QStringLiteral("x")), [](const Authenticator::Answer&) {});
    ASSERT_TRUE(passwordLock.isAuthenticating());
    row = find(lines(S::privacy), "lockPassword");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->enabled);
    EXPECT_TRUE(row->busy);
    authenticator.answer(Authenticator::Outcome::failed);
    // This failure belonged to the unlock prompt, so the row stays and can be used again. Compare
    // the failure of the row's own check above, which takes the row away.
    row = find(lines(S::privacy), "lockPassword");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->enabled);
    EXPECT_FALSE(row->busy);
}

TEST_F(SettingsScreenTest, SafePasteSwitchesAndTheForgetRow)
{
    apps.aiApps = {{QStringLiteral("chatgpt"), QStringLiteral("ChatGPT")},
                   {QStringLiteral("claude"), QStringLiteral("Claude")}};
    // Starts with two awkward cases: one application already has a different paste rule, and the
    // other is on the list of those for which Safe Paste was declined.
    settings.setAppRules(
        {{QStringLiteral("claude"), AppPasteRule{QStringLiteral("Claude"), QStringLiteral("UPPERCASE")}}});
    settings.setSafePasteDeclined({QStringLiteral("chatgpt")});
    mask(3);
    makeScreen();
    screen->setPage(Page::privacy);
    const SettingsSection section = S::safePaste;
    EXPECT_FALSE(ids(lines(section)).contains("noAIApps"));
    EXPECT_FALSE(find(lines(section), "safePaste:claude")->checked); // another rule is not Safe Paste
    EXPECT_EQ(find(lines(section), "safePaste:claude")->subtitle,
              QStringLiteral("Mask private details when pasting into Claude"));

    screen->toggle("safePaste:claude", true);
    // An application has one rule, so switching Safe Paste on replaces the uppercase rule it had.
    // That is why switching it off again leaves no rule at all.
    EXPECT_TRUE(settings.appRules().value("claude").isSafePaste());
    screen->toggle("safePaste:claude", false);
    EXPECT_FALSE(settings.appRules().contains("claude")); // the earlier rule does not come back
    settings.setAppRules(
        {{QStringLiteral("chatgpt"), AppPasteRule{QStringLiteral("ChatGPT"), QStringLiteral("UPPERCASE")}}});
    // The rule for this application is not a Safe Paste one, so there is nothing to switch off and
    // the rule has to survive.
    screen->toggle("safePaste:chatgpt", false);
    EXPECT_TRUE(settings.appRules().contains("chatgpt")); // off leaves another rule alone
    screen->toggle("safePaste:chatgpt", true);
    // Switching it on by hand counts as a change of mind and takes the application off the
    // declined list.
    EXPECT_TRUE(settings.safePasteDeclined().isEmpty());

    const SettingsLine* forget = find(lines(section), "forgetMasked");
    EXPECT_EQ(forget->subtitle, QStringLiteral("3 remembered, in memory only"));
    EXPECT_TRUE(forget->enabled);
    screen->press("forgetMasked");
    // Checked in the placeholder map itself, so the row can't merely claim that the details are
    // gone.
    EXPECT_EQ(placeholders.rememberedCount(), 0);
    forget = find(lines(section), "forgetMasked");
    EXPECT_EQ(forget->subtitle, QStringLiteral("0 remembered, in memory only"));
    EXPECT_FALSE(forget->enabled);

    apps.aiApps.clear();
    // The fake directory gives no sign that its list changed, so the test leaves the page and
    // comes back to have the applications read again.
    screen->setPage(Page::general);
    screen->setPage(Page::privacy);
    EXPECT_TRUE(ids(lines(section)).contains("noAIApps"));
}

TEST_F(SettingsScreenTest, NeverRecordListIsSortedAndEditable)
{
    // The keys run against the names on purpose, so sorting by key would give a different order
    // from the one expected.
    settings.setIgnoredApps({{QStringLiteral("b"), QStringLiteral("bitwarden")},
                             {QStringLiteral("k"), QStringLiteral("KeePassXC")},
                             {QStringLiteral("a"), QStringLiteral("Zed")}});
    makeScreen();
    screen->setPage(Page::privacy);
    const SettingsSection section = S::neverRecord;
    // Sorted by name with capitals before small letters: KeePassXC, Zed, then bitwarden. A
    // comparison that ignored case would put bitwarden first.
    EXPECT_EQ(ids(lines(section)),
              (QStringList{"ignored:k", "-", "ignored:a", "-", "ignored:b", "-", "ignored.actions"}));
    screen->press("ignored:k");
    EXPECT_FALSE(settings.ignoredApps().contains("k"));
    settings.setIgnoredApps({});
    // The empty list has a row of its own, with no divider between it and the buttons.
    EXPECT_EQ(ids(lines(section)), (QStringList{"noIgnoredApps", "ignored.actions"}));
    EXPECT_EQ(lines(section).last().buttonTexts,
              (QStringList{QStringLiteral("Add app…"), QStringLiteral("Reset to defaults")}));
    screen->press("resetIgnoredApps");
    EXPECT_EQ(settings.ignoredApps(), AppSettings::defaultIgnoredApps());

    // A program kept under its desktop-entry id and its window class shows once; removing it
    // removes both keys.
    settings.setIgnoredApps({{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")},
                             {QStringLiteral("keepassxc"), QStringLiteral("KeePassXC")},
                             {QStringLiteral("bitwarden"), QStringLiteral("Bitwarden")}});
    // Two keys with the same name make one row, which goes by the shorter key "keepassxc" and not
    // by the desktop-entry id. Four ids and dividers would otherwise become six.
    EXPECT_EQ(ids(lines(section)),
              (QStringList{"ignored:bitwarden", "-", "ignored:keepassxc", "-", "ignored.actions"}));
    screen->press("ignored:keepassxc");
    // Pressing the row names one key, but both entries of that program must go. If one were left,
    // the program would still be ignored and its row would come straight back.
    EXPECT_EQ(settings.ignoredApps().keys(), QStringList{QStringLiteral("bitwarden")});
}

TEST(SettingsLinesModelTest, KeepsRowsThatStayAndMovesOnlyWhatChanged)
{
    // Makes a line with just an id and a subtitle. The id is what tells the model that a row is
    // the same one; the subtitle is something that can change in it.
    const auto line = [](const QString& id, const QString& subtitle = {}) {
        SettingsLine l;
        l.id = id;
        l.subtitle = subtitle;
        return l;
    };
    SettingsLinesModel model(SettingsSection::general);
    model.setLines({line("a"), SettingsLine::divider(), line("c")});
    // The spies start after the first fill, so the counts below cover the later updates alone.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setLines({line("a", "x"), SettingsLine::divider(), line("b"), SettingsLine::divider(), line("c")});
    EXPECT_EQ(model.rowCount(), 5);
    // Going from a, -, c to a, -, b, -, c adds two rows. The rows that stay are neither removed
    // nor inserted again.
    EXPECT_EQ(inserted.count(), 2);
    // Just "a" has a new subtitle, so there is one change signal. Rows with the same content must
    // stay silent.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(0), SettingsLinesModel::SubtitleRole).toString(), QStringLiteral("x"));
    model.setLines({line("a", "x"), SettingsLine::divider(), line("c")});
    EXPECT_EQ(model.rowCount(), 3);
    // Two rows go, "b" and a divider, but they are neighbours and leave in a single signal.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.data(model.index(2), SettingsLinesModel::IdRole).toString(), QStringLiteral("c"));
    model.setLines({});
    EXPECT_EQ(model.rowCount(), 0);
    // Even emptying the model is done by removing rows. A reset would make a view build all its
    // rows anew and lose what they were doing, such as a switch in the middle of its movement.
    EXPECT_EQ(reset.count(), 0);
}

} // namespace
} // namespace larkspan::test
