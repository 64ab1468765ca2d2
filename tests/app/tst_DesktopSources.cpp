// What the window state reads of the desktop through the program's adapters: the health check and
// the welcome's part of it, the applications the settings name, and where the popover opens.
#include "app/DesktopSources.h"
#include "common/TestEnv.h"
#include "fakes/FakeStatusItem.h"
#include "platform/CaretLocator.h"
#include "platform/DesktopChecks.h"
#include "platform/InstalledApps.h"
#include "shortcuts/CaretAnchor.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Answers what the test set and counts the tray's test, which waits for the session bus.
class FakeDesktopChecks : public DesktopChecks {
public:
    // The three plain answers are read from fields at each call, so a test can change one between
    // calls without building a new fake.
    bool canSendKeys() const override { return keys; }
    bool canCaptureScreen() const override { return screen; }
    bool hasTray() const override
    {
        ++trayTests;
        return tray;
    }
    std::optional<QString> nameHeldBy() const override { return holder; }
    bool keys = false;
    std::optional<QString> holder;
    bool screen = false;
    bool tray = false;
    // Mutable because hasTray() is const and still has to count its calls.
    mutable int trayTests = 0;
};

// Both lookups read one list, so they cannot disagree. Identities are compared exactly, the first
// match wins, and only the id and the name of a listed entry go into the App.
class ListedApps : public InstalledApps {
public:
    std::optional<App> locate(const QString& identity) const override
    {
        for (const Listed& app : listed) {
            if (app.desktopId == identity)
                return App{app.desktopId, app.name};
        }
        return std::nullopt;
    }
    QList<Listed> all() const override { return listed; }
    QList<Listed> listed;
};

class TrayAt : public FakeStatusItem {
public:
    QRect geometry() const override { return rect; }
    QRect rect;
};

class CaretAt : public CaretLocator {
public:
    // Calls done before returning, so a test can read the answer on the next line without running
    // an event loop. An empty box stands for a caret that was not found.
    void caretBox(std::function<void(std::optional<QRectF>)> done) override { done(box); }
    std::optional<QRectF> box;
};

TEST(DesktopSourcesTest, TheHealthCheckTellsHowThisRunKeepsItsFiles)
{
    FakeDesktopChecks desktop;
    desktop.keys = true;
    desktop.tray = true;
    struct Case {
        const char* what;
        DesktopHealth::Run run;
        HealthFacts::Encryption encryption;
    };
    // The rows fill Run by position. The first two flags select the encryption: true, true gives
    // the keyring, true, false the key file, and false, false none. The other three are the key
    // problem, the demo flag and the reason AI is unavailable, each compared below with what
    // health() reports.
    const QList<Case> cases{
        {"key in the keyring", {true, true, {}, false, std::nullopt}, HealthFacts::Encryption::keyring},
        {"key file", {true, false, {}, false, std::nullopt}, HealthFacts::Encryption::keyFile},
        {"no key",
         {false, false, QStringLiteral("the keyring is locked"), false, std::nullopt},
         HealthFacts::Encryption::none},
        {"demonstration", {false, false, {}, true, QStringLiteral("No model.")}, HealthFacts::Encryption::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HealthFacts facts = DesktopHealth(&desktop, c.run).health();
        EXPECT_EQ(facts.encryption, c.encryption);
        EXPECT_EQ(facts.noEncryptionReason, c.run.keyProblem);
        EXPECT_EQ(facts.demo, c.run.demo);
        EXPECT_EQ(facts.aiUnavailableReason, c.run.aiUnavailableReason);
        EXPECT_TRUE(facts.canSendKeys);
        // The screen answer was left false while the other two are true, so a health check that
        // mixed it up with one of them would fail here.
        EXPECT_FALSE(facts.canCaptureScreen);
        EXPECT_TRUE(facts.trayHost);
    }
    EXPECT_EQ(DesktopHealth(&desktop, {}).health().nameHeldBy, std::nullopt);
    desktop.holder = QStringLiteral("/usr/bin/example (process 4242)");
    EXPECT_EQ(DesktopHealth(&desktop, {}).health().nameHeldBy, desktop.holder);
    // Without the desktop's checks nothing works.
    const HealthFacts none = DesktopHealth(nullptr, {}).health();
    EXPECT_FALSE(none.canSendKeys || none.canCaptureScreen || none.trayHost);
    EXPECT_EQ(none.nameHeldBy, std::nullopt);
}

// The welcome opens with the popover at the first start; its facts never wait for the session bus.
TEST(DesktopSourcesTest, TheWelcomesFactsLeaveTheTrayAlone)
{
    // Keys stay false and the screen is true, the reverse of the health check's test, so neither
    // value can be a constant.
    FakeDesktopChecks desktop;
    desktop.screen = true;
    const DesktopHealth health(&desktop, {false, false, {}, false, QStringLiteral("No model.")});
    const HelperFacts helpers = health.helpers();
    EXPECT_FALSE(helpers.canSendKeys);
    EXPECT_TRUE(helpers.canCaptureScreen);
    EXPECT_EQ(helpers.aiUnavailableReason, QStringLiteral("No model."));
    EXPECT_EQ(desktop.trayTests, 0);
    health.health();
    // The full check asks for the tray exactly once. This also shows that the counter works, so
    // the zero before it means something.
    EXPECT_EQ(desktop.trayTests, 1);
}

TEST(DesktopSourcesTest, TheApplicationsComeFromTheDesktopsEntries)
{
    ListedApps installed;
    installed.listed = {{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("term")},
                        {QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral("firefox")}};
    const DesktopAppDirectory apps(&installed);
    EXPECT_EQ(
        apps.applications(),
        (QList<AppChoice>{{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("term")},
                          {QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral("firefox")}}));
    EXPECT_EQ(apps.knownApps(), SelfCheck::knownApps(installed));
    // An imported entry's program is named by its entry, as a live copy's is.
    EXPECT_EQ(apps.appName(QStringLiteral("org.gnome.Terminal")), QStringLiteral("Terminal"));
    // An identity that is not listed gives no name at all, which differs from an empty name.
    EXPECT_EQ(apps.appName(QStringLiteral("com.example.gone")), std::nullopt);
    // A null source is accepted: both lists are empty, and even the identity found above has no
    // name.
    const DesktopAppDirectory nothing(nullptr);
    EXPECT_TRUE(nothing.applications().isEmpty());
    EXPECT_TRUE(nothing.knownApps().isEmpty());
    EXPECT_EQ(nothing.appName(QStringLiteral("org.gnome.Terminal")), std::nullopt);
}

TEST(DesktopSourcesTest, ThePopoverOpensUnderTheTrayIconOrAtTheCaret)
{
    ManualClock clock;
    TrayAt tray;
    // The icon spans x 1200 to 1223 at the top of a screen 1280 wide, so it lies wholly on it.
    tray.rect = QRect(1200, 0, 24, 24);
    CaretAt locator;
    const QList<CaretAnchor::Screen> screens{{QRectF(0, 0, 1280, 800), 1}};
    CaretAnchor anchor(
        &locator, [screens] { return screens; }, clock);
    PopoverPlacement placement(tray, anchor);
    EXPECT_EQ(placement.trayIcon(), QRect(1200, 0, 24, 24));
    EXPECT_EQ(placement.pointer(), std::nullopt); // the pointer as Qt sees it

    // The outer optional tells whether the callback ran, the inner one whether it was given a
    // caret. With a single optional, a callback that never ran would look like a missing caret.
    std::optional<std::optional<QRect>> answer;
    locator.box = QRectF(100.2, 200.6, 2, 18);
    placement.caret([&](std::optional<QRect> caret) { answer = caret; });
    ASSERT_TRUE(answer.has_value());
    // The aligned rectangle is the smallest whole-number one around the box: left 100.2 becomes
    // 100, top 200.6 becomes 200, right 102.2 becomes 103 and bottom 218.6 becomes 219, so it is 3
    // wide and 19 high.
    EXPECT_EQ(*answer, QRectF(100.2, 200.6, 2, 18).toAlignedRect());
    // Cleared so that the next has_value() check cannot pass on the first call's answer.
    answer.reset();
    locator.box.reset();
    placement.caret([&](std::optional<QRect> caret) { answer = caret; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

} // namespace
