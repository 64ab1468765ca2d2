// The Pasting and AI & tools pages, the network section, the copy-rule and action editors and
// the application picker, as the settings screen's models show them.
#include "SettingsFakes.h"
#include "WindowFixture.h"

#include "fakes/FakeLauncher.h"
#include "ai/AIAction.h"
#include "ai/AIActions.h"
#include "settings/AppPasteRule.h"
#include "window/AppPicker.h"
#include "window/NetworkStatus.h"
#include "window/SettingsEditors.h"
#include "window/SettingsScreen.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

using Control = SettingsLine::Control;
using Kind = SettingsLine::Kind;
using Page = WindowTypes::SettingsPage;

// Dividers become "-", so the expected lists also fix where the separators stand. A position
// counted in this list includes them.
QStringList ids(const QList<SettingsLine>& lines)
{
    QStringList out;
    for (const SettingsLine& line : lines)
        out << (line.kind == Kind::divider ? QStringLiteral("-") : line.id);
    return out;
}

// Returns a pointer into the list it was given, or null. Once a setting changes and the rows are
// rebuilt it must not be used any more, so the tests search again.
const SettingsLine* find(const QList<SettingsLine>& lines, const QString& id)
{
    for (const SettingsLine& line : lines) {
        if (line.id == id)
            return &line;
    }
    return nullptr;
}

// Fixture for the pages made of plain rows. The screen and its services are declared last and so
// are destroyed first, before the fakes they were given by address.
class SettingsPagesTest : public WindowTest {
protected:
    // Sets no page, so each test picks its own before asking for lines. Parts not filled in here
    // stay unset, and the pages have to manage without them.
    SettingsScreen& makeScreen()
    {
        SettingsServices::Parts p{settings, *store};
        p.pasting = &pasting;
        p.updates = &updates;
        p.launcher = &launcher;
        p.apps = &apps;
        services = std::make_unique<SettingsServices>(p);
        screen = std::make_unique<SettingsScreen>(*services);
        return *screen;
    }
    // Asking for a section of a page that is not shown is recorded as a failure and answered with
    // an empty list, so the test goes on to its other checks without reading through null.
    const QList<SettingsLine>& lines(SettingsSection section) const
    {
        SettingsLinesModel* model = screen->section(section);
        EXPECT_NE(model, nullptr) << SettingsPages::sectionTitle(section).toStdString();
        static const QList<SettingsLine> none;
        return model ? model->lines() : none;
    }

    // Its facts are plain fields that a test sets by hand, such as whether keys can be sent. They
    // stand for what the real desktop would report.
    FakePasting pasting;
    FakeUpdates updates;
    FakeLauncher launcher;
    FakeAppDirectory apps;
    std::unique_ptr<SettingsServices> services;
    std::unique_ptr<SettingsScreen> screen;
};

using S = SettingsSection;

// Walks through three pages with one screen and compares the titles each time, so sections left
// over from the page before would show up.
TEST_F(SettingsPagesTest, PagesShowTheirSectionsInOrder)
{
    makeScreen();
    const auto titles = [this] {
        QStringList out;
        for (QObject* s : screen->sections())
            out << s->property("title").toString(); // the self-check section is a view of its own
        return out;
    };
    screen->setPage(Page::pasting);
    EXPECT_EQ(titles(), (QStringList{"Pasting", "Paste rules for apps", "Copy rules", "Search and copying"}));
    screen->setPage(Page::tools);
    EXPECT_EQ(titles(), (QStringList{"On-device AI actions", "Your own AI actions", "AI tools and terminal"}));
    screen->setPage(Page::privacy);
    // Checks only that the network section comes right after Safe Paste, leaving the rest of the
    // page's order open.
    EXPECT_EQ(titles().indexOf("Network"), titles().indexOf("Safe Paste: mask private details for AI apps") + 1);
    EXPECT_EQ(updates.refreshes, 1); // the last check is read again when the section comes on screen
}

TEST_F(SettingsPagesTest, PastingRowsAndTheMissingXTestWarning)
{
    makeScreen();
    screen->setPage(Page::pasting);
    struct Case {
        bool pasteDirectly, expandSnippets, canSendKeys, warned;
    };
    // The warning needs two things together: keys cannot be sent, and at least one of the two
    // settings depends on sending them. With both settings off there is no warning even though
    // keys cannot be sent.
    for (const Case& c : {Case{true, true, false, true}, Case{false, true, false, true},
                          Case{false, false, false, false}, Case{true, true, true, false}}) {
        // The fact is set before the two settings and no refresh is asked for, so the rows have to
        // show the new state by themselves when they are read.
        pasting.facts.canSendKeys = c.canSendKeys;
        settings.setPasteDirectly(c.pasteDirectly);
        settings.setExpandSnippets(c.expandSnippets);
        const QList<SettingsLine>& rows = lines(S::pasting);
        const SettingsLine* warning = find(rows, "pastingUnavailable");
        EXPECT_EQ(warning != nullptr, c.warned) << c.pasteDirectly << c.expandSnippets << c.canSendKeys;
        if (warning) {
            // No permission to grant here: the row says what is missing and offers nothing to open.
            EXPECT_EQ(warning->control, Control::warningMark);
            EXPECT_TRUE(warning->buttonText.isEmpty());
        }
    }
    screen->toggle("pasteDirectly", false);
    EXPECT_FALSE(settings.pasteDirectly());
}

// Rules are stored by app id but shown by name. The test goes from the empty list through changing
// and removing a rule to adding one with the picker, which must replace an existing rule for the
// same app.
TEST_F(SettingsPagesTest, PasteRulesAreSortedByNameAndChangedRemovedAndAddedWithThePicker)
{
    makeScreen();
    screen->setPage(Page::pasting);
    const SettingsSection title = S::pasteRules;
    // An empty list shows one explaining line and the add button, with no divider between them.
    EXPECT_EQ(ids(lines(title)), (QStringList{"noAppRules", "appRules.actions"}));
    settings.setAppRules({{"org.gnome.Terminal", AppPasteRule{"Terminal", "Single line"}},
                          {"mail", AppPasteRule{"Mail", "Made-up transform"}},
                          {"iterm", AppPasteRule{"iTerm", "UPPERCASE"}}});
    // Sorted by name in plain character order: "Mail" and "Terminal" come before "iTerm" because
    // capitals precede small letters.
    EXPECT_EQ(ids(lines(title)), (QStringList{"appRule:mail", "-", "appRule:org.gnome.Terminal", "-", "appRule:iterm",
                                              "-", "appRules.actions"}));
    const SettingsLine* mail = find(lines(title), "appRule:mail");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->control, Control::menuRemove);
    EXPECT_EQ(mail->choices.size(), 33);
    EXPECT_EQ(mail->choices.value(mail->currentIndex), "Trim whitespace");       // unknown title shows the default
    EXPECT_EQ(settings.appRules().value("mail").transform, "Made-up transform"); // and stays stored

    // The position is looked up by its text, so the test does not depend on where the transform
    // stands in the menu. It is worked out before choose() runs, while the row is still valid.
    screen->choose("appRule:mail", int(mail->choices.indexOf("Single line")));
    EXPECT_EQ(settings.appRules().value("mail").transform, "Single line");
    // On a row with a menu and a remove button, a press means remove.
    screen->press("appRule:iterm");
    EXPECT_FALSE(settings.appRules().contains("iterm"));

    // "Add app…" opens the picker; a choice gets "Trim whitespace", replacing Safe Paste too.
    apps.installed = {{"org.gnome.Terminal", "Terminal", "utilities-terminal"}, {"firefox", "Firefox", "firefox"}};
    settings.setAppRules({{"firefox", AppPasteRule{"Firefox", AppPasteRule::maskPrivateTransform()}}});
    QSignalSpy picking(screen.get(), &SettingsScreen::pickingAppChanged);
    screen->press("addAppRule");
    EXPECT_TRUE(screen->pickingApp());
    EXPECT_EQ(screen->appPicker()->prompt(), "Add");
    EXPECT_EQ(screen->appPicker()->rowCount(), 2);
    screen->chooseApp(0); // sorted by name: Firefox first
    EXPECT_FALSE(screen->pickingApp());
    // The app already had a masking rule. Adding it again overwrites that rule, because there is
    // one rule for each id.
    EXPECT_EQ(settings.appRules().value("firefox"), (AppPasteRule{"Firefox", "Trim whitespace"}));
    screen->press("addAppRule");
    screen->chooseApp(-1); // cancelled
    EXPECT_EQ(settings.appRules().size(), 1);
    // Two rounds with the picker, one chosen and one cancelled, each with an opening and a
    // closing, give four signals.
    EXPECT_EQ(picking.count(), 4);
}

// The app chosen is on the list already under an older name. Since the list is keyed by id, adding
// it again changes the name and leaves a single entry.
TEST_F(SettingsPagesTest, NeverRecordAddAppUsesThePickerAndOnlyRenamesAListedApp)
{
    makeScreen();
    screen->setPage(Page::privacy);
    settings.setIgnoredApps({{"org.keepassxc.KeePassXC", "KeePassXC"}});
    apps.installed = {{"org.keepassxc.KeePassXC", "KeePassXC 2", {}}, {"bitwarden", "Bitwarden", {}}};
    screen->press("addIgnoredApp");
    EXPECT_EQ(screen->appPicker()->prompt(), "Ignore");
    // The filter ignores case and leaves one of the two apps, so row 0 below means the first match
    // and not the first app installed.
    screen->appPicker()->setQuery("keepass");
    ASSERT_EQ(screen->appPicker()->rowCount(), 1);
    screen->chooseApp(0);
    EXPECT_EQ(settings.ignoredApps(), (QMap<QString, QString>{{"org.keepassxc.KeePassXC", "KeePassXC 2"}}));
}

TEST_F(SettingsPagesTest, SearchAndCopyingRowsAndTheMeaningLine)
{
    makeScreen();
    screen->setPage(Page::pasting);
    const SettingsSection title = S::searchAndCopying;
    pasting.facts.meaningAvailable = false;
    screen->refresh();
    EXPECT_EQ(ids(lines(title)),
              (QStringList{"smartSearch", "-", "typeSpeed", "-", "suggestForApp", "-", "readPictureText", "-",
                           "stripTrackingOnCopy", "-", "keepFormatting", "-", "trimOnCopy"}));
    pasting.facts.meaningAvailable = true;
    screen->refresh();
    // The extra row stands directly after "suggestForApp". The distance is 2 and not 1 because the
    // divider between them is counted too.
    EXPECT_EQ(ids(lines(title)).indexOf("meaningSearch"), ids(lines(title)).indexOf("suggestForApp") + 2);

    struct Case {
        bool on, working;
        QString text;
    };
    // The switch is looked at first: when off, the text says so even if reading is under way. When
    // on, progress is shown while working, here 120 of 480, and otherwise the note about where the
    // data stays.
    for (const Case& c : {
             Case{false, true, "\"stuff to take on the trip\" finds your packing list. Off."},
             Case{true, false,
                  "\"stuff to take on the trip\" finds your packing list. Everything stays on this computer, "
                  "encrypted."},
             Case{true, true, "Reading your entries on this computer: 120 of 480"},
         }) {
        PastingFacts f;
        f.meaningWorking = c.working;
        f.indexed = 120;
        f.eligible = 480;
        EXPECT_EQ(SettingsPages::meaningSubtitle(c.on, f), c.text);
    }

    // Choices go in by position: the second speed in the menu is the slow one, and the row then
    // shows the same position.
    screen->choose("typeSpeed", 1);
    EXPECT_EQ(settings.typeSpeed(), TypeOutSpeed::slow);
    EXPECT_EQ(find(lines(title), "typeSpeed")->currentIndex, 1);
    screen->toggle("trimOnCopy", true);
    EXPECT_TRUE(settings.trimOnCopy());
}

// The same rows with and without an updater. Without one the switch is disabled and also refuses
// to act; with one it works, and the first line names the host that is contacted.
TEST_F(SettingsPagesTest, NetworkSectionFollowsTheUpdateChecker)
{
    makeScreen();
    screen->setPage(Page::privacy);
    const SettingsSection title = S::network;
    const SettingsLine* checks = find(lines(title), "automaticChecks");
    ASSERT_NE(checks, nullptr);
    EXPECT_FALSE(checks->enabled);
    EXPECT_EQ(checks->subtitle, "Not available in this build");
    EXPECT_EQ(find(lines(title), "lastUpdateCheck")->subtitle, "Not applicable");
    screen->toggle("automaticChecks", true); // refused: nothing to switch on
    EXPECT_FALSE(updates.automatic);

    updates.available = true;
    updates.host = "updates.larkspan.app";
    screen->refresh();
    screen->toggle("automaticChecks", true);
    EXPECT_TRUE(updates.automatic);
    EXPECT_TRUE(lines(title).first().title.startsWith("One connection, to updates.larkspan.app:"));
    // Pressing the row of the last check opens a page in the browser. Only its scheme is checked
    // here, not the address.
    screen->press("lastUpdateCheck");
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first().scheme(), "https");
}

TEST(NetworkStatusTest, SummaryAndAgeTexts)
{
    // Availability decides before the switch does: with no updater the text is the same even
    // though the switch is given as on. The host appears only when both are true.
    EXPECT_EQ(NetworkStatus::summary(false, true, "h"),
              "This build never connects to the internet by itself: automatic updates are not switched on.");
    EXPECT_EQ(NetworkStatus::summary(true, false, "h"),
              "Update checks are off, so Larkspan makes no connections by itself. Switch them on to get new "
              "versions.");
    EXPECT_EQ(NetworkStatus::summary(true, true, "example.org"),
              "One connection, to example.org: a check for updates about once a day. It sends the app's name and "
              "version, and the usual details of any web request such as your IP address. Nothing you copied.");

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    struct Case {
        qint64 age;
        QString text;
    };
    // Ages are rounded down to whole units: 119 seconds are 1 minute, 3599 are 59 minutes and
    // 86399 are 23 hours. An age of -30, a check that lies in the future after a clock change,
    // reads as "Just now".
    for (const Case& c : {Case{-30, "Just now"}, Case{59, "Just now"}, Case{60, "1 minute ago"},
                          Case{119, "1 minute ago"}, Case{120, "2 minutes ago"}, Case{3599, "59 minutes ago"},
                          Case{3600, "1 hour ago"}, Case{86399, "23 hours ago"}}) {
        EXPECT_EQ(NetworkStatus::lastChecked(now.addSecs(-c.age), true, now), c.text) << c.age;
    }
    // From exactly 86400 seconds, one day, a date takes the place of the age. Its form is not
    // fixed here, so the test asks only that there is a text and that it is no longer an age.
    const QString dated = NetworkStatus::lastChecked(now.addSecs(-86400), true, now);
    EXPECT_FALSE(dated.isEmpty());
    EXPECT_FALSE(dated.endsWith("ago"));
    EXPECT_EQ(NetworkStatus::lastChecked(std::nullopt, true, now), "Not yet");
    // Without an updater the time of a last check does not matter, even if there is one.
    EXPECT_EQ(NetworkStatus::lastChecked(now, false, now), "Not applicable");
    EXPECT_EQ(NetworkStatus::verifyURL().scheme(), "https");
}

// Follows one rule through its whole life: added with the default values, switched off, edited and
// cancelled, renamed to nothing, and deleted while its editor is still open.
TEST_F(SettingsPagesTest, CopyRuleListAddsEditsSavesAndDeletes)
{
    makeScreen();
    screen->setPage(Page::pasting);
    const SettingsSection title = S::copyRules;
    EXPECT_EQ(ids(lines(title)), (QStringList{"noCopyRules", "rules.actions"}));

    screen->press("addRule");
    ASSERT_NE(screen->ruleEditor(), nullptr);
    EXPECT_EQ(ids(lines(title)), QStringList{"ruleEditor"}); // the help line goes while editing
    EXPECT_TRUE(screen->ruleEditor()->complete());
    // A new rule can be saved without touching a field: its defaults, a name and the pin action,
    // already make a complete rule.
    screen->ruleEditor()->save();
    ASSERT_EQ(settings.rules().size(), 1);
    const ClipRule saved = settings.rules().first();
    EXPECT_EQ(saved.name, "New rule");
    EXPECT_EQ(saved.action, RuleAction::pin);
    EXPECT_TRUE(saved.enabled);
    const QString rowId = "rule:" + uuidText(saved.id);
    EXPECT_EQ(ids(lines(title)), (QStringList{rowId, "-", "rules.actions"}));
    const SettingsLine* row = find(lines(title), rowId);
    EXPECT_EQ(row->control, Control::toggleEditDelete);
    EXPECT_EQ(row->tint, "purple");
    EXPECT_EQ(row->buttonTexts, (QStringList{"Edit rule New rule", "Delete rule New rule"}));

    screen->toggle(rowId, false);
    EXPECT_FALSE(settings.rules().first().enabled);
    // The tint follows the switch: the action's colour while the rule is on, gray when it is off.
    EXPECT_EQ(find(lines(title), rowId)->tint, "gray");

    // Edit, change, cancel: nothing stored. Edit, rename to nothing, save: the row reads "Rule".
    screen->editLine(rowId);
    screen->ruleEditor()->setName("Changed");
    screen->ruleEditor()->cancel();
    // Lets queued events run before the editor is expected to be gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->ruleEditor(), nullptr);
    EXPECT_EQ(settings.rules().first().name, "New rule");
    screen->editLine(rowId);
    screen->ruleEditor()->setName("");
    screen->ruleEditor()->save();
    EXPECT_EQ(settings.rules().size(), 1);
    EXPECT_EQ(find(lines(title), rowId)->title, "Rule");

    // Deleting the rule while its copy is open: saving adds it again at the end.
    screen->editLine(rowId);
    screen->deleteLine(rowId);
    EXPECT_TRUE(settings.rules().isEmpty());
    // The editor works on its own copy, so deleting the rule does not close it or empty it. Saving
    // finds no rule to replace and appends one.
    screen->ruleEditor()->save();
    EXPECT_EQ(settings.rules().size(), 1);
}

// Uses the editor alone, without a screen. A rule is complete only if its value suits the action
// and its pattern can be used; save() must hand nothing back until both are so.
TEST_F(SettingsPagesTest, RuleEditorRefusesIncompleteRules)
{
    ClipRule rule;
    RuleEditor editor(rule, {});
    QSignalSpy saved(&editor, &RuleEditor::saved);
    editor.chooseAction(int(allRuleActions().indexOf(RuleAction::deleteAfter)));
    EXPECT_EQ(editor.valueLabel(), "Hours");
    struct Case {
        QString value;
        bool complete;
    };
    // Hours must be a whole number above zero. Space around the number is allowed, so " 3 " and a
    // tab before 12 pass, while 0, -2, 2.5 and blank text do not.
    for (const Case& c : {Case{" 3 ", true}, Case{"\t12", true}, Case{"0", false}, Case{"-2", false},
                          Case{"2.5", false}, Case{"", false}, Case{"   ", false}}) {
        editor.setValue(c.value);
        EXPECT_EQ(editor.complete(), c.complete) << c.value.toStdString();
        // A problem is shown exactly when the rule is incomplete, so the user is never refused
        // without a reason.
        EXPECT_EQ(editor.problem().isEmpty(), c.complete);
    }
    editor.setValue("2.5");
    editor.save();
    EXPECT_EQ(saved.count(), 0); // an incomplete rule is never handed back

    editor.chooseAction(int(allRuleActions().indexOf(RuleAction::pin)));
    // The unusable "2.5" is still in the value field, but pinning needs no value, so it no longer
    // stands in the way.
    EXPECT_FALSE(editor.needsValue());
    editor.setRegex(true);
    EXPECT_EQ(editor.patternLabel(), "Pattern");
    EXPECT_TRUE(editor.complete()); // an empty pattern stays complete
    // An opened group that is never closed: not a valid expression, but perfectly good as plain
    // text to search for, which the switch back to plain mode shows.
    editor.setPattern("(");
    EXPECT_FALSE(editor.complete());
    EXPECT_TRUE(editor.problem().startsWith("The pattern isn't a valid regular expression."));
    editor.setRegex(false); // the same text is a plain "containing" pattern
    EXPECT_EQ(editor.patternLabel(), "Containing (optional)");
    EXPECT_TRUE(editor.complete());
    // One character over the limit, and in plain mode, so the limit does not apply to expressions
    // alone.
    editor.setPattern(QString(RuleEditor::maxPatternLength() + 1, u'a'));
    EXPECT_FALSE(editor.complete());

    // The automation's value field, with the automation name checks.
    editor.setPattern("");
    editor.chooseAction(int(allRuleActions().indexOf(RuleAction::runShortcut)));
    EXPECT_EQ(RuleEditor::actionChoices().last(), "Run the automation named…");
    EXPECT_EQ(editor.valueLabel(), "Automation name");
    // A name that is really a path out of its folder is refused, so a rule cannot be saved with
    // it.
    editor.setValue("../../bin/sh");
    EXPECT_FALSE(editor.complete());
    EXPECT_TRUE(editor.problem().startsWith("That automation name can't be used"));
    editor.setValue("tidy-notes");
    EXPECT_TRUE(editor.complete());
    editor.save();
    // Just one signal in the whole test: the earlier save with "2.5" sent none.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(editor.rule().summary(), "Any copy → run the automation “tidy-notes”");
}

// The menu is built from the apps seen in the history plus the rule's own app, so that a rule for
// an app no longer in the history still shows where it applies.
TEST_F(SettingsPagesTest, RuleEditorFromMenuOffersKnownAppsAndTheRulesOwn)
{
    std::vector<ClipItem> items;
    const auto item = [](const QString& id, const QString& name) {
        ClipItem i;
        i.setSourceBundleID(id);
        i.setSourceApp(name);
        return i;
    };
    items.push_back(item("org.gnome.Terminal", "Terminal"));
    items.push_back(item("firefox", "firefox"));
    items.push_back(item("org.gnome.Terminal", "Console")); // a second name for the same app is passed over
    ClipItem noName;
    noName.setSourceBundleID(QStringLiteral("anonymous"));
    items.push_back(noName);
    const QList<AppChoice> apps = RuleEditor::knownApps(items);
    // Four entries give two apps: the second name for the same id is passed over, and so is the
    // entry that has an id but no name.
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].name, "firefox"); // case-insensitive order
    EXPECT_EQ(apps[1].name, "Terminal");

    ClipRule rule;
    rule.sourceBundleID = QStringLiteral("gone.app");
    rule.sourceAppName = QStringLiteral("Gone");
    RuleEditor editor(rule, apps);
    EXPECT_EQ(editor.fromChoices(), (QStringList{"Any app", "firefox", "Terminal", "Gone"}));
    EXPECT_EQ(editor.fromIndex(), 3);
    // Position 0 is "Any app", so the known apps start at 1 and position 2 is the second of them.
    // The name and the id are stored together.
    editor.chooseFrom(2);
    EXPECT_EQ(editor.rule().sourceBundleID, "org.gnome.Terminal");
    EXPECT_EQ(editor.rule().sourceAppName, "Terminal");
    // Choosing "Any app" clears both fields. If just one were cleared, the rule would keep half of
    // an app.
    editor.chooseFrom(0);
    EXPECT_FALSE(editor.rule().sourceBundleID);
    EXPECT_FALSE(editor.rule().sourceAppName);
}

// Covers the built-in actions, which can only be switched, and the user's own, which go through an
// editor and can be added, renamed and deleted.
TEST_F(SettingsPagesTest, AIActionSwitchesAndOwnActions)
{
    makeScreen();
    screen->setPage(Page::tools);
    EXPECT_EQ(ids(lines(S::aiActions)),
              (QStringList{"aiAvailability", "-", "aiAction:Summarize", "-", "aiAction:Clean up", "-",
                           "aiAction:Translate to English", "-", "aiAction:Extract text", "-", "aiAction:Explain"}));
    screen->toggle("aiAction:Extract text", false);
    EXPECT_FALSE(AIActions::isEnabled(settings, AIAction::extractText));
    EXPECT_FALSE(find(lines(S::aiActions), "aiAction:Extract text")->checked);

    const SettingsSection own = S::customActions;
    QStringList names;
    for (const SettingsLine& line : lines(own)) {
        // Counts rows only, leaving out the dividers and the line with the add button, so the
        // three ready-made actions remain.
        if (line.kind == Kind::row)
            names << line.title;
    }
    EXPECT_EQ(names, (QStringList{"Polite email", "Explain simply", "Bullet points"}));

    // Add: both fields must be filled; Cancel stores nothing, Save appends.
    screen->press("addAction");
    ASSERT_NE(screen->actionEditor(), nullptr);
    EXPECT_EQ(ids(lines(own)), QStringList{"actionEditor"});
    ActionEditor* editor = screen->actionEditor();
    EXPECT_FALSE(editor->canSave());
    // A filled name is not enough while the prompt is empty.
    editor->setName(" Shout ");
    EXPECT_FALSE(editor->canSave());
    editor->setPrompt("\n\n"); // line breaks count as filled
    EXPECT_TRUE(editor->canSave());
    // Spaces and tabs count as empty although line breaks did not, so the check strips blanks
    // within a line but leaves breaks alone.
    editor->setPrompt(" \t ");
    EXPECT_FALSE(editor->canSave());
    editor->setPrompt("Make it loud");
    editor->save();
    ASSERT_EQ(settings.customActions().size(), 4);
    EXPECT_EQ(settings.customActions().last().name, " Shout "); // handed over untrimmed

    // Edit keeps place and identity; delete removes without a question; the empty list stays.
    const CustomAction first = settings.customActions().first();
    screen->editLine("customAction:" + uuidText(first.id));
    screen->actionEditor()->setName("Polite mail");
    screen->actionEditor()->save();
    EXPECT_EQ(settings.customActions().first().id, first.id);
    EXPECT_EQ(settings.customActions().first().name, "Polite mail");
    for (const CustomAction& a : settings.customActions())
        screen->deleteLine("customAction:" + uuidText(a.id));
    EXPECT_TRUE(settings.customActions().isEmpty());
    EXPECT_EQ(ids(lines(own)), QStringList{"customActions.actions"});
}

// An open editor belongs to the visit, not to the page: it outlasts a change of page but is
// dropped when the settings close, and what was typed is not saved.
TEST_F(SettingsPagesTest, ClosingTheSettingsDropsTheEditors)
{
    makeView();
    view->route()->setSettingsPage(Page::tools);
    view->route()->setShowSettings(true);
    SettingsServices services({settings, *store});
    SettingsScreen screenOfView;
    screenOfView.setServices(&services);
    screenOfView.setRoute(view->route());
    screenOfView.press("addAction");
    ASSERT_NE(screenOfView.actionEditor(), nullptr);
    screenOfView.setPage(Page::general); // switching pages keeps it
    EXPECT_NE(screenOfView.actionEditor(), nullptr);
    view->route()->closeSettings();
    EXPECT_EQ(screenOfView.actionEditor(), nullptr);
}

// The filter looks at names and ids alike and ignores case in both, and the row numbers refer to
// what is left after it.
TEST(AppPickerModelTest, SortsByNameAndFiltersByNameOrId)
{
    AppPickerModel model;
    model.setApps(
        {{"org.gnome.Terminal", "Terminal", {}}, {"firefox", "firefox", {}}, {"org.gnome.Nautilus", "Files", {}}});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.choice(0)->name, "Files");
    EXPECT_EQ(model.choice(1)->name, "firefox");
    // Neither matching app has this word in its name; both are found through their ids.
    model.setQuery("GNOME");
    EXPECT_EQ(model.rowCount(), 2);
    model.setQuery("term");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.choice(0)->id, "org.gnome.Terminal");
    // A row past the end gives no choice, which here also shows that the second match of the
    // earlier query is gone.
    EXPECT_FALSE(model.choice(1));
    // An overlong query is cut to the limit and kept, not refused. It matches no app, so the list
    // is empty.
    model.setQuery(QString(1000, u'x'));
    EXPECT_EQ(model.query().size(), AppPickerModel::maxQueryLength);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace larkspan::test
