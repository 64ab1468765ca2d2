#include "privacy/PlaceholderMap.h"

#include "PrivacyTestData.h"
#include "common/TestEnv.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

using namespace larkspan;

namespace {

class PlaceholderMapTest : public ::testing::Test {
protected:
    ManualClock clock;
    PlaceholderMap map{PlaceholderMap::defaultLifetime, clock};
};

} // namespace

TEST_F(PlaceholderMapTest, NumbersCountPerKindFromOne)
{
    EXPECT_EQ(map.placeholder("a@example.com", FindingKind::email), "[EMAIL_1]");
    EXPECT_EQ(map.placeholder("b@example.com", FindingKind::email), "[EMAIL_2]");
    EXPECT_EQ(map.placeholder("+1 415 555 0100", FindingKind::phone), "[PHONE_1]");
    EXPECT_EQ(map.placeholder("4111111111111111", FindingKind::card), "[CARD_1]");
    // The same value again gets its old placeholder.
    EXPECT_EQ(map.placeholder("a@example.com", FindingKind::email), "[EMAIL_1]");
}

TEST_F(PlaceholderMapTest, LetterCaseSharesAPairOnlyForEmailsAndNames)
{
    EXPECT_EQ(map.placeholder("Ann@Example.com", FindingKind::email), "[EMAIL_1]");
    EXPECT_EQ(map.placeholder("ann@example.com", FindingKind::email), "[EMAIL_1]");
    EXPECT_EQ(map.placeholder("Ann Lee", FindingKind::name), "[NAME_1]");
    EXPECT_EQ(map.placeholder("ANN LEE", FindingKind::name), "[NAME_1]");
    EXPECT_EQ(map.placeholder("sk-AbCdEf", FindingKind::key), "[KEY_1]");
    EXPECT_EQ(map.placeholder("sk-abcdef", FindingKind::key), "[KEY_2]");
    // The restored value is the spelling first masked.
    EXPECT_EQ(map.restore("[EMAIL_1]").text, "Ann@Example.com");
}

TEST_F(PlaceholderMapTest, CanonicallyEquivalentValuesShareAPair)
{
    const QString composed = QString::fromUtf8("Zo\u00eb Ames");
    const QString decomposed = QString::fromUtf8("Zoe\u0308 Ames");
    EXPECT_EQ(map.placeholder(composed, FindingKind::name), map.placeholder(decomposed, FindingKind::name));
}

TEST_F(PlaceholderMapTest, RestoreReplacesKnownPlaceholdersAndLeavesTheRest)
{
    map.placeholder("ann@example.com", FindingKind::email);
    map.placeholder("555-12-3456", FindingKind::ssn);
    const auto restored =
        map.restore("Mail [EMAIL_1] about [SSN_1], not [EMAIL_9] or [email_1] or [FOO_1]; again [EMAIL_1].");
    EXPECT_EQ(restored.text,
              "Mail ann@example.com about 555-12-3456, not [EMAIL_9] or [email_1] or [FOO_1]; again ann@example.com.");
    EXPECT_EQ(restored.count, 3);
    EXPECT_EQ(map.restorableCount("[EMAIL_1] [EMAIL_1] [SSN_1] [SSN_2] [email_1]"), 3);

    const auto none = map.restore("nothing to see");
    EXPECT_EQ(none, (PlaceholderMap::Restored{"nothing to see", 0}));
}

TEST_F(PlaceholderMapTest, PairsExpireAfterTheirIdleLifetimeButCountersRemain)
{
    map.placeholder("ann@example.com", FindingKind::email);
    clock.advanceSeconds(14400);
    EXPECT_EQ(map.restorableCount("[EMAIL_1]"), 1) << "exactly the lifetime is still in time";
    clock.advanceSeconds(1);
    EXPECT_EQ(map.restorableCount("[EMAIL_1]"), 0);
    EXPECT_EQ(map.restore("to [EMAIL_1]").text, "to [EMAIL_1]");
    EXPECT_EQ(map.placeholder("ann@example.com", FindingKind::email), "[EMAIL_2]");
}

TEST_F(PlaceholderMapTest, MaskingRefreshesAPairButRestoringDoesNot)
{
    map.placeholder("ann@example.com", FindingKind::email);
    map.placeholder("bob@example.com", FindingKind::email);
    clock.advanceSeconds(10000);
    map.placeholder("ann@example.com", FindingKind::email); // refreshed
    EXPECT_EQ(map.restore("[EMAIL_2]").count, 1);           // not refreshed
    clock.advanceSeconds(5000);
    EXPECT_EQ(map.restore("[EMAIL_1] [EMAIL_2]").text, "ann@example.com [EMAIL_2]");
}

// The count the Privacy page shows: each remembered value once, without those past their lifetime.
TEST_F(PlaceholderMapTest, RememberedCountLeavesOutExpiredPairs)
{
    EXPECT_EQ(map.rememberedCount(), 0);
    map.placeholder("ann@example.com", FindingKind::email);
    map.placeholder("ANN@example.com", FindingKind::email); // the same pair
    clock.advanceSeconds(10000);
    map.placeholder("123456", FindingKind::code);
    EXPECT_EQ(map.rememberedCount(), 2);
    clock.advanceSeconds(5000);
    EXPECT_EQ(map.rememberedCount(), 1);
    map.clear();
    EXPECT_EQ(map.rememberedCount(), 0);
}

TEST_F(PlaceholderMapTest, ClearForgetsPairsAndRestartsNumbering)
{
    map.placeholder("ann@example.com", FindingKind::email);
    map.placeholder("123456", FindingKind::code);
    map.clear();
    EXPECT_EQ(map.restorableCount("[EMAIL_1] [CODE_1]"), 0);
    EXPECT_EQ(map.placeholder("bob@example.com", FindingKind::email), "[EMAIL_1]");
    EXPECT_EQ(map.placeholder("654321", FindingKind::code), "[CODE_1]");
}

TEST_F(PlaceholderMapTest, LifetimeFromHoursIsAtLeastOneHour)
{
    struct Row {
        int hours;
        double seconds;
    };
    for (const Row& row : {Row{-3, 3600}, Row{0, 3600}, Row{1, 3600}, Row{4, 14400}, Row{24, 86400}}) {
        map.setLifetimeHours(row.hours);
        EXPECT_EQ(map.lifetime(), row.seconds) << row.hours;
    }
    map.setLifetimeHours(1);
    map.placeholder("ann@example.com", FindingKind::email);
    clock.advanceSeconds(3601);
    EXPECT_EQ(map.restorableCount("[EMAIL_1]"), 0);
}

TEST(PlaceholderMapDefaults, FourHoursOnTheSystemClock)
{
    PlaceholderMap map;
    EXPECT_EQ(map.lifetime(), 14400.0);
    map.placeholder("ann@example.com", FindingKind::email);
    EXPECT_EQ(map.rememberedCount(), 1);
}

TEST(PlaceholderMapThreads, ConcurrentMaskingHandsOutDistinctNumbers)
{
    PlaceholderMap map;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&map, t] {
            for (int i = 0; i < 200; ++i)
                map.placeholder(QStringLiteral("v%1-%2@example.com").arg(t).arg(i), FindingKind::email);
        });
    }
    threads.emplace_back([&map] {
        for (int i = 0; i < 200; ++i)
            map.restorableCount("[EMAIL_1] [EMAIL_400]");
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(map.placeholder("new@example.com", FindingKind::email), "[EMAIL_801]");
}

// The map takes its lifetime from the Safe Paste hours setting when it starts following the
// settings and after each assignment; below one hour counts as one.
TEST_F(PlaceholderMapTest, FollowsTheSafePasteHoursSetting)
{
    test::ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/settings.ini"));
    defaults.setValue(QStringLiteral("safePasteHours"), -3);
    AppSettings s(defaults, {});
    QObject context;
    map.followSettings(s, &context);
    EXPECT_EQ(s.safePasteHours(), -3);
    EXPECT_EQ(map.lifetime(), 3600.0);
    s.setSafePasteHours(12);
    EXPECT_EQ(map.lifetime(), 43200.0);
    s.setSafePasteHours(0);
    EXPECT_EQ(map.lifetime(), 3600.0);
    EXPECT_EQ(s.safePasteHours(), 0);
    s.setSafePasteHours(4);
    EXPECT_EQ(map.lifetime(), 14400.0);

    // Other settings leave it alone.
    map.setLifetime(60.0);
    s.setPasteGuard(false);
    EXPECT_EQ(map.lifetime(), 60.0);
}

TEST_F(PlaceholderMapTest, StopsFollowingTheSettingsWithItsContext)
{
    test::ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/settings.ini"));
    AppSettings s(defaults, {});
    {
        QObject context;
        map.followSettings(s, &context);
        EXPECT_EQ(map.lifetime(), 14400.0);
    }
    s.setSafePasteHours(12);
    EXPECT_EQ(map.lifetime(), 14400.0);
}
