/*
 * Checks which ini file AppDefaults::open hands out and what that file holds at the start. An
 * ordinary start uses the standard file; a demonstration gets a separate one that is wiped at each
 * opening and then filled with presets. The tests create a ScopedHome first, because the config
 * folder they use lies inside it. The last test covers the layer beneath, where registered
 * defaults stand in for values not stored.
 */
#include "common/TestEnv.h"
#include "settings/AppDefaults.h"
#include "support/AppPaths.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Passes the variables as data inside the Choice, so a test need not change the process
// environment and affect others. The version set here is what the "what's new" preset records as
// seen.
AppDefaults::Choice demoChoice(std::initializer_list<std::pair<const char*, const char*>> vars, bool spotlight = false)
{
    AppDefaults::Choice choice;
    choice.demo = true;
    choice.spotlight = spotlight;
    for (const auto& [name, value] : vars)
        choice.environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    choice.version = QStringLiteral("1.2.0");
    return choice;
}

} // namespace

TEST(AppDefaultsTest, StandardDomainIsTheIniFileInTheConfigFolder)
{
    ScopedHome home;
    EXPECT_EQ(AppPaths::standardConfigFolder(), home.configHome() + "/Larkspan");
    auto store = AppDefaults::open(AppPaths::standardConfigFolder(), {});
    EXPECT_EQ(store->fileName(), home.configHome() + "/Larkspan/Larkspan.ini");
    store->setValue("trimOnCopy", true);
    // Checked while the store is still open: the file must exist right after the assignment, not
    // just once the store is closed.
    EXPECT_TRUE(QFile::exists(home.configHome() + "/Larkspan/Larkspan.ini"));
}

TEST(AppDefaultsTest, DemonstrationStartsFromAWipedSeparateDomain)
{
    ScopedHome home;
    const QString dir = AppPaths::standardConfigFolder();
    // Kept open to the end, so that the test can show that demonstration settings do not reach it.
    auto standard = AppDefaults::open(dir, {});
    standard->setValue("trimOnCopy", true);

    {
        // The inner scope closes this store before the next opening, so the missing retentionDays
        // below comes from the wipe and not from an unwritten value.
        auto demo = AppDefaults::open(dir, demoChoice({}));
        EXPECT_EQ(demo->fileName(), dir + "/com.maplestridedigital.larkspan.demo.ini");
        EXPECT_FALSE(demo->contains("trimOnCopy"));
        demo->setValue("retentionDays", 3);
    }
    auto demo = AppDefaults::open(dir, demoChoice({}));
    EXPECT_FALSE(demo->contains("retentionDays")); // wiped at the next start
    AppSettings settings(*demo, {});
    EXPECT_TRUE(settings.hasSeenWelcome()); // the welcome flow is skipped
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral("1.2.0"));
    EXPECT_FALSE(settings.apiEnabled());
    EXPECT_FALSE(settings.spotlightEnabled());
    settings.setMaskNames(true);
    EXPECT_FALSE(standard->contains("maskNames")); // nothing reaches the user's own settings
}

TEST(AppDefaultsTest, DemonstrationVariablesPresetTheirSettings)
{
    ScopedHome home;
    // Each variable reverses one preset: the welcome flow shows again, no version counts as seen,
    // and the API is on. Spotlight follows the flag in the Choice instead of a variable.
    auto demo = AppDefaults::open(
        AppPaths::standardConfigFolder(),
        demoChoice({{"LARKSPAN_DEMO_WELCOME", "1"}, {"LARKSPAN_DEMO_WHATSNEW", "1"}, {"LARKSPAN_DEMO_API", "1"}},
                   true));
    AppSettings settings(*demo, {});
    EXPECT_FALSE(settings.hasSeenWelcome());
    EXPECT_EQ(settings.whatsNewSeen(), std::nullopt);
    EXPECT_TRUE(settings.apiEnabled());
    EXPECT_TRUE(settings.spotlightEnabled());

    // Without a version string the key is left out.
    AppDefaults::Choice unversioned = demoChoice({});
    unversioned.version.clear();
    auto again = AppDefaults::open(AppPaths::standardConfigFolder(), unversioned);
    EXPECT_FALSE(again->contains("whatsNewSeen"));
    // The earlier opening of the same file turned the API on; that must be gone, as this Choice
    // has no variables.
    EXPECT_FALSE(again->contains("apiEnabled"));
}

TEST(AppDefaultsTest, DemonstrationFallsBackToTheStandardDomainWhenItsFileCannotBeMade)
{
    ScopedHome home;
    const QString dir = AppPaths::standardConfigFolder();
    // mkpath also creates the config folder above it, so the name being taken is the sole obstacle
    // to making the file.
    QDir().mkpath(AppDefaults::demoPath(dir)); // a folder where the file should be
    auto store = AppDefaults::open(dir, demoChoice({}));
    EXPECT_EQ(store->fileName(), AppDefaults::standardPath(dir));
}

TEST(AppDefaultsTest, ADamagedDemonstrationFileIsStillWipedAndUsed)
{
    ScopedHome home;
    const QString dir = AppPaths::standardConfigFolder();
    // QFile::open does not create missing folders, so the config folder has to exist first.
    QDir().mkpath(dir);
    QFile file(AppDefaults::demoPath(dir));
    file.open(QIODevice::WriteOnly);
    // Mixes control bytes, a line without a value and an unclosed section header with one readable
    // assignment, which must not survive the wipe.
    file.write("[General]\n\x01\x02 not a setting\n[unterminated\ntrimOnCopy=true\n");
    file.close();
    auto store = AppDefaults::open(dir, demoChoice({}));
    EXPECT_EQ(store->fileName(), AppDefaults::demoPath(dir));
    EXPECT_FALSE(store->contains("unterminated/trimOnCopy"));
    // Shows that the damaged file was really replaced and that opening did not touch the standard
    // one.
    EXPECT_FALSE(QFile::exists(AppDefaults::standardPath(dir)));
}

TEST(DefaultsStoreTest, RegisteredValuesApplyOnlyWhileNothingIsStored)
{
    ScopedHome home;
    DefaultsStore store(home.configHome() + "/d.ini");
    store.registerDefaults({{"flag", true}, {"count", 7}});
    EXPECT_TRUE(store.boolValue("flag"));
    EXPECT_EQ(store.integerValue("count"), 7);
    // contains() looks at stored values alone, so a registered default does not show up here.
    EXPECT_FALSE(store.contains("flag"));
    store.setValue("flag", false);
    // A stored text that is not a number hides the registered 7: the result is empty, not the
    // default.
    store.setValue("count", QStringLiteral("x"));
    EXPECT_FALSE(store.boolValue("flag"));
    EXPECT_EQ(store.integerValue("count"), std::nullopt);
    // Removes what was stored but leaves the registered defaults, so "flag" reads true again.
    store.removeAll();
    EXPECT_TRUE(store.boolValue("flag"));
}
