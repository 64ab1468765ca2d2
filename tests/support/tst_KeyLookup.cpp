#include "support/EventLog.h"
#include "support/Vault.h"

#include "common/TestEnv.h"
#include "fakes/FakeKeyStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace larkspan;
using larkspan::test::FakeKeyStore;
using Status = KeyStore::Status;

namespace {

const QPair<QString, QString> kItem{Vault::keyService, Vault::keyAccount};

} // namespace

// The step that decides whether a storage key is read, made, or not had at all. A new key must
// only be made when every store that answers definitely holds no item.
TEST(KeyLookupTest, MakesANewKeyOnlyWhenNoStoreHoldsOne)
{
    struct Case {
        const char* name;
        std::optional<Status> primary; // forced look-up status of the Secret Service
        QByteArray primaryItem;        // an item it holds
        std::optional<Status> fallback;
        QByteArray fallbackItem;
        bool marker; // an earlier run kept the key in the Secret Service
        std::optional<Status> primaryStore;
        // expected
        bool vault;
        bool created;
        const char* keyFrom; // "primary", "fallback", "new" or ""
        int primaryStores;
        int fallbackStores;
    };
    const QByteArray k1(32, '1'), k2(32, '2');
    const std::vector<Case> cases = {
        {"key in the Secret Service", {}, k1, {}, {}, false, {}, true, false, "primary", 0, 0},
        {"no key anywhere", {}, {}, {}, {}, false, {}, true, true, "new", 1, 0},
        {"key only in the key file", {}, {}, {}, k2, false, {}, true, false, "fallback", 0, 0},
        {"locked keyring", Status::Locked, {}, {}, {}, false, {}, false, false, "", 0, 0},
        {"keyring timed out", Status::TimedOut, {}, {}, {}, false, {}, false, false, "", 0, 0},
        {"keyring error", Status::Failed, {}, {}, {}, false, {}, false, false, "", 0, 0},
        {"locked keyring, key file present", Status::Locked, {}, {}, k2, false, {}, true, false, "fallback", 0, 0},
        {"locked keyring that holds the key, key file present",
         Status::Locked,
         {},
         {},
         k2,
         true,
         {},
         false,
         false,
         "",
         0,
         0},
        {"keyring timed out, key file present", Status::TimedOut, {}, {}, k2, false, {}, true, false, "fallback", 0, 0},
        {"16-byte item", {}, QByteArray(16, 's'), {}, {}, false, {}, false, false, "", 0, 0},
        {"no Secret Service, no key file", Status::Unavailable, {}, {}, {}, false, {}, true, true, "new", 0, 1},
        {"no Secret Service, key file", Status::Unavailable, {}, {}, k2, false, {}, true, false, "fallback", 0, 0},
        {"Secret Service gone that held the key", Status::Unavailable, {}, {}, {}, true, {}, false, false, "", 0, 0},
        {"key file unreadable", {}, {}, Status::Failed, {}, false, {}, false, false, "", 0, 0},
        {"new key cannot be saved", {}, {}, {}, {}, false, Status::Failed, false, false, "", 1, 0},
        {"save times out", {}, {}, {}, {}, false, Status::TimedOut, false, false, "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString marker = dir.path() + "/storage-key.location";
        if (c.marker) {
            QFile f(marker);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        FakeKeyStore primary("Secret Service"), fallback("key file");
        primary.forcedLookup = c.primary;
        primary.forcedStore = c.primaryStore;
        fallback.forcedLookup = c.fallback;
        if (!c.primaryItem.isEmpty())
            primary.items.insert(kItem, c.primaryItem);
        if (!c.fallbackItem.isEmpty())
            fallback.items.insert(kItem, c.fallbackItem);

        const Vault::KeyOutcome outcome = Vault::lookUpOrCreate({&primary, &fallback}, marker);
        EXPECT_EQ(outcome.vault.has_value(), c.vault);
        EXPECT_EQ(outcome.created, c.created);
        EXPECT_EQ(primary.stores, c.primaryStores);
        EXPECT_EQ(fallback.stores, c.fallbackStores);
        EXPECT_EQ(outcome.problem.isEmpty(), c.vault) << outcome.problem.toStdString();
        if (!outcome.vault)
            continue;
        const QString from = c.keyFrom;
        if (from == "primary")
            EXPECT_EQ(*outcome.vault, Vault(c.primaryItem));
        else if (from == "fallback")
            EXPECT_EQ(*outcome.vault, Vault(c.fallbackItem));
        else {
            // The new key is the one stored, and it works.
            const QByteArray stored = c.primaryStores ? primary.items.value(kItem) : fallback.items.value(kItem);
            ASSERT_EQ(stored.size(), 32);
            EXPECT_EQ(*outcome.vault, Vault(stored));
            EXPECT_EQ(outcome.vault->open(*outcome.vault->seal("x")), QByteArray("x"));
        }
        // Keys in the Secret Service are remembered, so a later run without it makes no second key.
        EXPECT_EQ(QFile::exists(marker), c.marker || (from == "primary" || (from == "new" && c.primaryStores)));
    }
}

TEST(KeyLookupTest, NoStoresMeansNoVaultWithAReason)
{
    const auto outcome = Vault::lookUpOrCreate({}, QString());
    EXPECT_FALSE(outcome.vault);
    EXPECT_FALSE(outcome.problem.isEmpty());
}

// The program's look-up at start-up says in the event log why there is no key, and that a key
// was made.
TEST(KeyLookupTest, ProgramLookUpRecordsItsOutcome)
{
    test::ScopedHome home;
    EventLog log(std::nullopt);
    FakeKeyStore locked("Secret Service");
    locked.forcedLookup = Status::Locked;
    FakeKeyStore file("key file");
    const Vault::KeyOutcome none = Vault::lookUpAndRecord({&locked, &file}, QString(), log);
    EXPECT_FALSE(none.vault.has_value());
    EXPECT_TRUE(none.problem.contains("locked")) << none.problem.toStdString();
    EXPECT_TRUE(none.problem.contains("not encrypted")) << none.problem.toStdString();
    QStringList events = log.recent(5);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.last().mid(EventLog::timePrefixLength), none.problem);

    FakeKeyStore empty("Secret Service");
    const Vault::KeyOutcome made = Vault::lookUpAndRecord({&empty}, QString(), log);
    ASSERT_TRUE(made.vault.has_value());
    EXPECT_TRUE(made.created);
    events = log.recent(5);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.last().mid(EventLog::timePrefixLength), "Made a new storage key in the Secret Service.");
}
