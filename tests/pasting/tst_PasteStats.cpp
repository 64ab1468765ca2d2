/*
 * Checks how the paste statistics are kept, limited and stored, and how the front application is
 * followed. PasteStats holds paste events and dismissed offers in memory, and configure ties it to
 * a folder, loads the file found there and decides whether it is sealed with a vault. Later
 * changes write that file again, while prune, clear and a change of settings remove data. The
 * tests look at the file itself between calls and often use a second object to load what the first
 * one wrote.
 */
#include "common/TestEnv.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStats.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace larkspan {
namespace {

// Each test gets its own fixture object and with it its own ScopedHome; the ids are fixed because
// the file form is compared byte by byte.
class PasteStatsTest : public ::testing::Test {
protected:
    QString folder() const { return home.dataHome() + QStringLiteral("/Larkspan"); }
    QString path() const { return folder() + QStringLiteral("/paste-stats.bin"); }
    void write(const QByteArray& bytes) const
    {
        // The folder has to exist before QFile can create a file in it, and some tests write
        // before any statistics are configured.
        QDir().mkpath(folder());
        QFile file(path());
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that is missing or cannot be opened reads as an empty array.
    QByteArray read() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::ScopedHome home;
    // A whole second, as dates in the file carry no fraction and loaded events must equal the
    // recorded ones.
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15), Qt::UTC);
    const QUuid a = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const QUuid b = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
};

TEST_F(PasteStatsTest, FileFormRoundTripsPlainAndSealed)
{
    for (bool sealed : {false, true}) {
        // The second round must not find the plain file of the first.
        QFile::remove(path());
        Vault vault(QByteArray(32, 'k'));
        PasteStats stats;
        stats.configure(folder(), sealed ? &vault : nullptr);
        stats.record(a, QStringLiteral("org.gnome.Terminal"), now);
        stats.dismissOffer(b);

        const QByteArray bytes = read();
        EXPECT_EQ(Vault::isSealed(bytes), sealed);
        // Only the plain form can be compared as bytes: keys are in alphabetical order, ids in
        // upper case without braces, and the date in UTC.
        if (!sealed) {
            EXPECT_EQ(bytes, QByteArray(R"({"dismissed":["AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"],"events":[{"app":)"
                                        R"("org.gnome.Terminal","date":"2026-03-01T09:30:15Z","id":)"
                                        R"("11111111-2222-3333-4444-555555555555"}]})"));
        }
        PasteStats loaded;
        loaded.configure(folder(), sealed ? &vault : nullptr);
        EXPECT_EQ(loaded.events(), stats.events());
        EXPECT_EQ(loaded.dismissedOffers(), QSet<QUuid>{b});
    }
}

TEST_F(PasteStatsTest, LimitsOfAgeAndCount)
{
    PasteStats stats;
    stats.record(a, QStringLiteral("x"), now.addSecs(-PasteStats::maxAgeSeconds));     // exactly 60 days
    stats.record(b, QStringLiteral("x"), now.addSecs(-PasteStats::maxAgeSeconds - 1)); // older than that
    // This newest paste is what the age is measured from: the first entry is exactly at the limit
    // and stays, the second is one second past it and goes.
    stats.record(a, QStringLiteral("y"), now);
    ASSERT_EQ(stats.events().size(), 2);
    EXPECT_EQ(stats.events().at(0).date, now.addSecs(-PasteStats::maxAgeSeconds));

    PasteStats full;
    // One paste more than the limit, with b first, so exactly one event has to go and its id tells
    // which.
    for (int i = 0; i < PasteStats::maxEvents + 1; ++i)
        full.record(i == 0 ? b : a, QStringLiteral("x"), now.addSecs(i));
    EXPECT_EQ(full.events().size(), PasteStats::maxEvents);
    EXPECT_EQ(full.events().first().id, a); // the oldest recorded (b) went
}

TEST_F(PasteStatsTest, PruneWritesOnlyWhenSomethingWent)
{
    PasteStats stats;
    stats.configure(folder(), nullptr);
    stats.record(a, QStringLiteral("x"), now);
    stats.record(b, QStringLiteral("x"), now);
    stats.dismissOffer(b);
    // With the file gone, its return shows whether a call to prune wrote.
    QFile::remove(path());

    stats.prune({a, b});
    EXPECT_FALSE(QFile::exists(path())); // nothing went: nothing written
    // The set names the entries still there: b is not in it, so its event and its dismissed offer
    // both go.
    stats.prune({a});
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(stats.events().size(), 1);
    EXPECT_TRUE(stats.dismissedOffers().isEmpty());
    QFile::remove(path());
    stats.prune({a});
    EXPECT_FALSE(QFile::exists(path()));
    stats.prune({});
    EXPECT_TRUE(stats.events().isEmpty());
}

TEST_F(PasteStatsTest, OlderBareListFormLoadsEventsAndIsRewritten)
{
    // The older form is an array of events, without a list of dismissed offers.
    write(R"([{"id":"11111111-2222-3333-4444-555555555555","app":"kitty","date":"2026-02-01T10:00:00Z"}])");
    PasteStats stats;
    stats.dismissOffer(b); // in memory before configure: the older form leaves it alone
    stats.configure(folder(), nullptr);
    ASSERT_EQ(stats.events().size(), 1);
    EXPECT_EQ(stats.events().first().app, QStringLiteral("kitty"));
    EXPECT_EQ(stats.dismissedOffers(), QSet<QUuid>{b});
    // The next recorded paste writes the file in the current form, an object that starts with the
    // dismissed offers.
    stats.record(b, QStringLiteral("kitty"), now);
    EXPECT_TRUE(read().startsWith(R"({"dismissed":)"));
}

TEST_F(PasteStatsTest, DamagedFilesAreSetAsideNotOverwritten)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Valid JSON is not enough: a missing events list, a missing date or an id that is no UUID
    // makes the whole file count as damaged.
    const QList<Case> cases = {
        {"not json", "garbage {"},
        {"events missing", R"({"dismissed":[]})"},
        {"event without date",
         R"({"events":[{"id":"11111111-2222-3333-4444-555555555555","app":"x"}],"dismissed":[]})"},
        {"bad uuid", R"({"events":[{"id":"nope","app":"x","date":"2026-02-01T10:00:00Z"}],"dismissed":[]})"},
    };
    for (const Case& c : cases) {
        // Files of the case before, the one set aside included, would spoil the count of exactly
        // one below.
        for (const QString& f : QDir(folder()).entryList(QDir::Files))
            QFile::remove(folder() + QLatin1Char('/') + f);
        write(c.bytes);
        PasteStats stats;
        stats.configure(folder(), nullptr);
        EXPECT_TRUE(stats.events().isEmpty()) << c.name;
        EXPECT_FALSE(QFile::exists(path())) << c.name;
        const QStringList aside = QDir(folder()).entryList({QStringLiteral("paste-stats.bin.damaged-*")});
        ASSERT_EQ(aside.size(), 1) << c.name;
        QFile kept(folder() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes) << c.name;
    }
}

TEST_F(PasteStatsTest, SealedFilesWithoutVaultOrWithAnotherKey)
{
    Vault vault(QByteArray(32, 'k'));
    {
        PasteStats stats;
        stats.configure(folder(), &vault);
        stats.record(a, QStringLiteral("x"), now);
    }
    const QByteArray sealed = read();

    // Without the vault nothing loads and the sealed file is never replaced.
    PasteStats plain;
    plain.configure(folder(), nullptr);
    EXPECT_TRUE(plain.events().isEmpty());
    // Recording would write the file, but not over a sealed one that this object cannot read.
    plain.record(b, QStringLiteral("y"), now);
    EXPECT_EQ(read(), sealed);

    // Another key cannot open it: it is renamed aside and the statistics start empty.
    Vault other(QByteArray(32, 'o'));
    PasteStats wrong;
    wrong.configure(folder(), &other);
    EXPECT_TRUE(wrong.events().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral(".unreadable")));
}

// A run without the key touches no sealed file, and no file set aside is ever deleted.
TEST_F(PasteStatsTest, SealedAndSetAsideFilesOutliveRunsWithoutTheKeyAndLaterDamage)
{
    Vault vault(QByteArray(32, 'k'));
    {
        PasteStats stats;
        stats.configure(folder(), &vault);
        stats.record(a, QStringLiteral("x"), now);
    }
    const QByteArray sealed = read();
    for (int run = 0; run < 2; ++run) {
        PasteStats keyless;
        keyless.configure(folder(), nullptr);
        keyless.record(b, QStringLiteral("y"), now);
        keyless.clear(); // forgets, but leaves the sealed file
        EXPECT_EQ(read(), sealed);
    }

    // Two files in a row that the key cannot open: the first one set aside stays as it was.
    Vault other(QByteArray(32, 'o'));
    // Looked up again on each call. Sorting by name has to put the later file last, since
    // kept.last() relies on it.
    const auto setAside = [&] {
        return QDir(folder()).entryList({QStringLiteral("paste-stats.bin.*")}, QDir::Files, QDir::Name);
    };
    {
        PasteStats wrong;
        wrong.configure(folder(), &other);
    }
    ASSERT_EQ(setAside(), QStringList{QStringLiteral("paste-stats.bin.unreadable")});
    // Sealed with the first key, so the other vault fails on it too; the content never gets read
    // as statistics.
    write(*vault.seal("second"));
    const QByteArray second = read();
    {
        PasteStats wrong;
        wrong.configure(folder(), &other);
    }
    const QStringList kept = setAside();
    ASSERT_EQ(kept.size(), 2) << kept.join(u',').toStdString();
    QFile first(folder() + QStringLiteral("/paste-stats.bin.unreadable"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), sealed);
    QFile later(folder() + u'/' + kept.last());
    ASSERT_TRUE(later.open(QIODevice::ReadOnly));
    EXPECT_EQ(later.readAll(), second);
}

TEST_F(PasteStatsTest, ClearForgetsAndDeletes)
{
    PasteStats stats;
    stats.clear(); // no folder, no file: nothing happens
    stats.configure(folder(), nullptr);
    stats.clear(); // no file yet
    stats.record(a, QStringLiteral("x"), now);
    stats.dismissOffer(a);
    stats.clear();
    EXPECT_TRUE(stats.events().isEmpty());
    EXPECT_TRUE(stats.dismissedOffers().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

// Turning suggestions off forgets every paste and answered offer and deletes the file, each time
// it is turned off; turning them on, or any other setting, keeps them.
TEST_F(PasteStatsTest, TurningSuggestionsOffForgetsEverything)
{
    DefaultsStore defaults(home.configHome() + QStringLiteral("/settings.ini"));
    AppSettings settings(defaults, {});
    PasteStats stats;
    stats.configure(folder(), nullptr);
    stats.followSettings(settings);
    const auto remember = [&] {
        stats.record(a, QStringLiteral("x"), now);
        stats.dismissOffer(b);
        ASSERT_TRUE(QFile::exists(path()));
    };

    remember();
    settings.setSuggestForApp(true);
    settings.setMeaningSearch(false);
    EXPECT_EQ(stats.events().size(), 1);
    EXPECT_TRUE(QFile::exists(path()));

    // Starts after remember(), so the one signal counted is that of the clearing.
    QSignalSpy cleared(&stats, &PasteStats::changed);
    settings.setSuggestForApp(false);
    EXPECT_TRUE(stats.events().isEmpty());
    EXPECT_TRUE(stats.dismissedOffers().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(cleared.size(), 1);

    // The setting is already off here, and pastes are still recorded. Setting it to false again
    // must clear them as well, so the clearing cannot depend on the value having changed.
    remember();
    settings.setSuggestForApp(false);
    EXPECT_TRUE(stats.events().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST(PasteContext, FollowsTheFrontApplication)
{
    PasteContext context;
    context.update(RunningApp{7, 9, QStringLiteral("org.kde.kate"), QStringLiteral("Kate")});
    EXPECT_EQ(context.bundleID(), QStringLiteral("org.kde.kate"));
    EXPECT_EQ(context.appName(), QStringLiteral("Kate"));
    // An application without an identity must clear the old one instead of leaving it in place.
    context.update(RunningApp{7, 9, std::nullopt, QStringLiteral("Kate")});
    EXPECT_EQ(context.bundleID(), std::nullopt);
    context.update(std::nullopt);
    EXPECT_EQ(context.bundleID(), std::nullopt);
    EXPECT_EQ(context.appName(), std::nullopt);
}

} // namespace
} // namespace larkspan
