/*
 * Checks what a user meets after an update and on a first start: the release note and the
 * five-step welcome. WhatsNew reduces versions to short keys and decides from the seen version,
 * the running one and the welcome setting whether a note is due; a window test then follows that
 * note until it is dismissed. WelcomeFlow is walked with next, back and skip while the stored
 * setting is watched, first with fixed health facts and at the end with an AIService over a fake
 * model.
 */
#include "SettingsFakes.h"
#include "WindowFixture.h"

#include "ai/AIService.h"
#include "fakes/FakeLanguageModel.h"
#include "settings/Shortcut.h"
#include "window/WelcomeFlow.h"
#include "window/WhatsNew.h"

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

TEST(WhatsNewTest, KeyIsTheFirstTwoPiecesOfTheVersion)
{
    // Empty pieces are skipped before two are taken: ".0.1.0." gives 0, 1 and 0, and so "0.1". A
    // version with fewer than two pieces keeps what it has.
    const QList<std::pair<QString, QString>> cases{{"1.7.2", "1.7"}, {"1.7", "1.7"},    {"2", "2"},
                                                   {"", ""},         {"1..7.4", "1.7"}, {".0.1.0.", "0.1"}};
    for (const auto& [version, key] : cases)
        EXPECT_EQ(WhatsNew::key(version), key) << version.toStdString();
}

TEST(WhatsNewTest, TheNewestNoteBelongsToThisProgramsVersion)
{
    // The version comes from the build, so raising either of its first two pieces fails here until
    // a note with the new key is added.
    EXPECT_EQ(WhatsNew::newestKey(), WhatsNew::key(QStringLiteral(LARKSPAN_PROJECT_VERSION)));
    const auto note = WhatsNew::notes().value(WhatsNew::newestKey());
    EXPECT_EQ(note.title, QStringLiteral("What's new in Larkspan ") + WhatsNew::newestKey());
    // This size and the one below are fixed numbers: adding a note, or a point to the newest one,
    // means changing them here.
    EXPECT_EQ(note.points.size(), 2);
    EXPECT_EQ(WhatsNew::notes().size(), 6);
    for (const ReleaseNote& n : WhatsNew::notes()) {
        for (const QString& point : n.points) {
            for (const char* foreign : {"⌘", "⌃", "⌥", "Mac", "Apple", "Spotlight"})
                EXPECT_FALSE(point.contains(QString::fromUtf8(foreign))) << point.toStdString();
        }
    }
}

TEST(WhatsNewTest, ANoteShowsOnceAfterAnUpdateAndNeverOnAFirstStart)
{
    const QString current = QStringLiteral(LARKSPAN_PROJECT_VERSION);
    const std::optional<ReleaseNote> newest = WhatsNew::notes().value(WhatsNew::newestKey());
    struct Case {
        const char* name;
        // No value stands for a setting that holds no version yet. It gives a note once the
        // welcome is done and none before.
        std::optional<QString> seen;
        QString current;
        bool welcomed;
        std::optional<ReleaseNote> expected;
    };
    // A change of the patch number alone gives no note: 1.6.3 seen and 1.6.0 running share the key
    // 1.6. Seen 1.5 and running 1.6 differ, so the 1.6 note is due. A first start stays silent
    // even after the welcome, because the running version was already stored as seen.
    const QList<Case> cases{
        {"first start: the version is stored before the welcome", current, current, false, std::nullopt},
        {"first start, welcome done", current, current, true, std::nullopt},
        {"update from an older version", QStringLiteral("0.0.9"), current, true, newest},
        {"same key, later patch", current, QStringLiteral("0.1.7"), true, std::nullopt},
        {"seen a later version: no order", QStringLiteral("1.8"), QStringLiteral("1.7"), true, std::nullopt},
        {"seen 1.6.3, running 1.6.0", QStringLiteral("1.6.3"), QStringLiteral("1.6.0"), true, std::nullopt},
        {"seen 1.5, running 1.6", QStringLiteral("1.5"), QStringLiteral("1.6"), true, WhatsNew::notes().value("1.6")},
        {"a version without a note", QStringLiteral("0.1.0"), QStringLiteral("1.8"), true, std::nullopt},
        {"nothing seen, welcome done", std::nullopt, current, true, newest},
        {"nothing seen, welcome not done", std::nullopt, current, false, std::nullopt},
        {"no version", QStringLiteral("0.1.0"), QString(), true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhatsNew::note(c.seen, c.current, c.welcomed), c.expected) << c.name;
}

class WhatsNewCardTest : public WindowTest { };

TEST_F(WhatsNewCardTest, GotItHidesTheNoteForGood)
{
    // As the program runs it: the version is stored while the welcome is not done, then updated.
    settings.setWhatsNewSeen(QStringLiteral("0.0.9"));
    // The host is given the real function, and the seen version is set to an older key, before the
    // window is built and shown; otherwise no note would be due.
    host.releaseNotes = &WhatsNew::note;
    WindowServices services(*store, settings, pasteStack, lock, host, host);
    services.appVersion = QStringLiteral(LARKSPAN_PROJECT_VERSION);
    ContentView window(services);
    window.windowShown();
    EXPECT_EQ(window.header()->whatsNewTitle(), QStringLiteral("What's new in Larkspan ") + WhatsNew::newestKey());
    // Dismissing stores the running version as seen, so the keys match from then on, and clears
    // the title at once.
    window.header()->whatsNewGotIt();
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral(LARKSPAN_PROJECT_VERSION));
    EXPECT_TRUE(window.header()->whatsNewTitle().isEmpty());
}

// What the program's health source does: each reading asks the model service.
class ServiceHealth : public HealthSource {
public:
    explicit ServiceHealth(AIService& ai) : m_ai(ai) { }
    HealthFacts health() const override
    {
        HealthFacts facts;
        facts.aiUnavailableReason = m_ai.unavailableReason();
        return facts;
    }
    HelperFacts helpers() const override { return {false, false, m_ai.unavailableReason()}; }

private:
    // Held by reference and not owned: the service has to outlive this source.
    AIService& m_ai;
};

class WelcomeFlowTest : public WindowTest {
protected:
    // Turns every test of this fixture into a first start. The body runs after the members below
    // are built, so the services exist before the setting changes.
    WelcomeFlowTest() { settings.setHasSeenWelcome(false); }
    // Called from the member initialisers below, so it may use only base-class members and its
    // argument. A null source leaves the services without health readings.
    SettingsServices::Parts parts(const HealthSource* source)
    {
        SettingsServices::Parts p{settings, *store};
        p.health = source;
        return p;
    }
    // Declared before the services, which are built with its address.
    FakeHealth health;
    SettingsServices services{parts(&health)};
    SettingsServices withoutChecks{parts(nullptr)};
};

TEST_F(WelcomeFlowTest, StepsMoveBetweenTheEndsAndOnlyTheEndsWriteTheSetting)
{
    WelcomeFlow flow(services);
    struct Expect {
        QString heading;
        bool back, skip;
        QString next;
    };
    // The flags mark the ends: no Back on step 0, and no Skip on step 4, where Next reads "Get
    // started".
    const QList<Expect> steps{
        {"Welcome to Larkspan", false, true, "Next"},   {"Try it: copy something", true, true, "Next"},
        {"Open it from any app", true, true, "Next"},   {"Allow the helpers", true, true, "Next"},
        {"Your shortcuts", true, false, "Get started"},
    };
    for (int i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(flow.step(), i);
        EXPECT_EQ(flow.heading(), steps[i].heading);
        EXPECT_EQ(flow.showsBack(), steps[i].back);
        EXPECT_EQ(flow.showsSkip(), steps[i].skip);
        EXPECT_EQ(flow.nextText(), steps[i].next);
        EXPECT_FALSE(settings.hasSeenWelcome());
        // Next on the last step would finish the welcome and write the setting, so the loop stops
        // one press short.
        if (i < steps.size() - 1)
            flow.next();
    }
    flow.back();
    EXPECT_EQ(flow.step(), 3);
    flow.next();
    flow.next(); // Get started
    EXPECT_TRUE(settings.hasSeenWelcome());

    settings.setHasSeenWelcome(false);
    WelcomeFlow again(withoutChecks);
    EXPECT_EQ(again.step(), 0); // a replay starts with the greeting
    // Back on step 0 stays there instead of going to -1.
    again.back();
    EXPECT_EQ(again.step(), 0);
    again.skip();
    EXPECT_TRUE(settings.hasSeenWelcome());
}

// Every text of every step, word for word: a merge that brings back another desktop's words (the
// menu bar, a pointing window, a keychain button) fails here.
TEST_F(WelcomeFlowTest, EveryStepSaysItInThisDesktopsWords)
{
    struct Step {
        QString heading;
        QString intro;
        QStringList tips;
        QString note;
    };
    const QList<Step> steps{
        {"Welcome to Larkspan",
         "A clipboard that remembers, helps and keeps your secrets. This takes a minute.",
         {"Everything you copy is saved, searchable and one shortcut away.",
          "AI summaries, clean-up and OCR run on your computer. Nothing is uploaded.",
          "Passwords and keys are hidden, deleted and your history is encrypted."},
         {}},
        {"Try it: copy something", "Select the sentence below and press Ctrl+C, like you would anywhere.", {}, {}},
        {"Open it from any app",
         "Press this anywhere to open your history. Type to search, then press Return to paste.",
         {"Or click the Larkspan icon in the panel.", "With this window open, Ctrl+1 to Ctrl+9 paste an entry.",
          "Search in plain words, like “links from Firefox yesterday”.",
          "Right-click an entry for more: pin, collections, Paste as… and AI actions."},
         {}},
        {"Allow the helpers",
         "These are optional. Without them Larkspan still copies, and you press Ctrl+V yourself.",
         {},
         "You will be asked for your login password. Larkspan uses it to lock your history so only you can read it."},
        {"Your shortcuts",
         {},
         {"Right-click the tray icon to pause recording, clear things or quit, or to start the paste stack: copy "
          "several things (or click entries here), then press Ctrl+Alt+B to paste them one at a time, in order.",
          "Settings has a health check, and you can replay this tutorial there."},
         {}},
    };
    WelcomeFlow flow(withoutChecks);
    // lastStep is an index, 4 for these five steps. A step added without its texts fails here
    // before any text is compared.
    ASSERT_EQ(steps.size(), WelcomeFlow::lastStep() + 1);
    for (const Step& expected : steps) {
        SCOPED_TRACE(flow.step());
        EXPECT_EQ(flow.heading(), expected.heading);
        EXPECT_EQ(flow.intro(), expected.intro);
        QStringList tips;
        for (const QVariant& tip : flow.tips())
            tips << tip.toMap().value("text").toString();
        EXPECT_EQ(tips, expected.tips);
        EXPECT_EQ(flow.note(), expected.note);
        // Also pressed on the last step, which finishes the welcome; the checks can still be read
        // afterwards.
        flow.next();
    }
    QStringList titles;
    for (const QVariant& check : flow.checks())
        titles << check.toMap().value("title").toString();
    // The three rows are present even without a health source. Their order matters, since other
    // tests reach them by index.
    EXPECT_EQ(titles, (QStringList{"Pasting for you", "Screen capture", "The local AI model"}));
}

TEST_F(WelcomeFlowTest, TheSampleCountsOnlyWhenCopiedExactly)
{
    WelcomeFlow flow(withoutChecks);
    QSignalSpy copied(&flow, &WelcomeFlow::copiedSampleChanged);
    EXPECT_FALSE(flow.copiedSample());
    // The flow already exists when this entry arrives, so the check below shows that a different
    // sentence in the store does not count as the sample.
    add(QStringLiteral("Larkspan remembers everything I copy"));
    EXPECT_FALSE(flow.copiedSample());
    flow.copySample();
    EXPECT_TRUE(flow.copiedSample());
    EXPECT_GE(copied.count(), 1);
    EXPECT_EQ(store->items().first().text, WelcomeFlow::sample());
    EXPECT_EQ(store->items().first().sourceApp(), std::nullopt);
    const qsizetype count = store->items().size();
    flow.copySample(); // already there: nothing more
    EXPECT_EQ(store->items().size(), count);
}

TEST_F(WelcomeFlowTest, KeysFollowTheOpenShortcutAndChecksAreReadAgain)
{
    WelcomeFlow flow(services);
    EXPECT_EQ(flow.openKeys(), (QStringList{"Ctrl", "Alt", "V"}));
    // The result is false when the shortcut is accepted, hence the negated check. Key code 9 reads
    // back as V below.
    ASSERT_FALSE(settings.setShortcut(Shortcut{9, Shortcut::Control | Shortcut::Shift}, ShortcutAction::open));
    EXPECT_EQ(flow.openKeys(), (QStringList{"Ctrl", "Shift", "V"}));
    // Row 0 shows the changed open shortcut, while row 1 still has the standard one for a
    // screenshot.
    const QVariantList rows = flow.shortcutRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toMap().value("keys").toString(), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_EQ(rows[1].toMap().value("keys").toString(), standardShortcut(ShortcutAction::screenshot).displayText());
    EXPECT_EQ(rows[3].toMap().value("keys").toString(), QStringLiteral("Ctrl+Alt+1–9"));

    EXPECT_FALSE(flow.checks()[0].toMap().value("ok").toBool());
    // The facts change without the flow being told; checkAgain makes it read them. Row 0 depends
    // on being able to send keys, and row 2 shows why the model is unavailable.
    health.facts.canSendKeys = true;
    health.facts.aiUnavailableReason = QStringLiteral("No model file is installed.");
    flow.checkAgain();
    EXPECT_TRUE(flow.checks()[0].toMap().value("ok").toBool());
    EXPECT_EQ(flow.checks()[2].toMap().value("detail").toString(), QStringLiteral("No model file is installed."));
    for (int i = 0; i <= WelcomeFlow::lastStep(); ++i) {
        for (const QVariant& tip : flow.tips())
            EXPECT_FALSE(tip.toMap().value("text").toString().contains(QStringLiteral("⌘")));
        EXPECT_FALSE(flow.intro().contains(QStringLiteral("⌘")));
        flow.next();
    }
}

// A model server that starts or stops while the welcome shows: its row follows the model
// service, and "Check again" shows that it waits, then the answer it asked for.
TEST_F(WelcomeFlowTest, TheModelsRowFollowsTheServiceAndCheckAgainShowsItsOwnAnswer)
{
    FakeLanguageModel model;
    // Set before the service is built, so that its first probe is held too. A held probe waits for
    // answerProbe, which takes the probe's index and either a reason or no value for a working
    // model.
    model.holdProbes = true;
    AIService ai(&model, clock);
    ServiceHealth source(ai);
    SettingsServices::Parts withAI = parts(&source);
    withAI.ai = &ai;
    SettingsServices aiServices(withAI);
    const QString down = QStringLiteral("The local AI model isn't answering.");
    QSignalSpy answered(&ai, &AIService::availabilityChanged);
    model.answerProbe(0, down);
    ASSERT_TRUE(waitUntil([&] { return answered.count() == 1; }));
    WelcomeFlow flow(aiServices);
    // Reads the row afresh at each call. While the list has fewer than three rows, value(2) leads
    // to an empty map rather than an access out of range.
    const auto row = [&flow] { return flow.checks().value(2).toMap(); };
    ASSERT_TRUE(waitUntil([&] { return row().value("detail").toString() == down; }));

    // The server was started: the press waits for a fresh answer and shows it.
    QSignalSpy checking(&flow, &WelcomeFlow::checkingChanged);
    flow.checkAgain();
    // The held probe keeps the flow waiting, so the busy row can be checked before an answer
    // arrives.
    EXPECT_TRUE(flow.checking());
    EXPECT_TRUE(row().value("busy").toBool());
    EXPECT_EQ(row().value("detail").toString(), QStringLiteral("Checking…"));
    // The clock has not moved since the first answer, so the press asks again without waiting for
    // the cache to run out. The new probe has index 1.
    ASSERT_EQ(model.probes, 2);
    model.answerProbe(1, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !flow.checking(); }));
    // At least one change when the waiting starts and one when it ends.
    EXPECT_GE(checking.count(), 2);
    EXPECT_FALSE(row().value("busy").toBool());
    EXPECT_EQ(row().value("detail").toString(), QStringLiteral("AI actions are ready"));
    EXPECT_TRUE(row().value("ok").toBool());

    // The server stopped: the row follows once the service knows, with no press.
    clock.advanceSeconds(AIService::cacheSeconds + 1);
    EXPECT_TRUE(ai.isAvailable()); // the stale answer; a fresh one is asked for
    ASSERT_EQ(model.probes, 3);
    model.answerProbe(2, down);
    ASSERT_TRUE(waitUntil([&] { return row().value("detail").toString() == down; }));
    EXPECT_FALSE(row().value("ok").toBool());
}

} // namespace
} // namespace larkspan::test
