#include "platform/KeyStoreAhead.h"
#include "support/EventLog.h"
#include "support/Vault.h"

#include "common/TestEnv.h"
#include "fakes/FakeKeyStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <thread>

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

namespace {

// A store that notes the thread of every look-up.
class ThreadNotingStore final : public KeyStore {
public:
    QString name() const override { return inner.name(); }
    Result lookup(const QString& service, const QString& account) override
    {
        lookupThreads.push_back(std::this_thread::get_id());
        return inner.lookup(service, account);
    }
    Result store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& secret) override
    {
        return inner.store(service, account, label, secret);
    }
    FakeKeyStore inner{QStringLiteral("Secret Service")};
    std::vector<std::thread::id> lookupThreads;
};

} // namespace

// The key looked up ahead, on a thread of its own, decides exactly as the look-up made when it is
// wanted: the same key found, made or refused, from one look-up of the store; a key is only ever
// made by the caller, after that look-up.
TEST(KeyLookupTest, ALookUpMadeAheadDecidesAsOneMadeThen)
{
    const QByteArray k1(32, '1'), k2(32, '2');
    struct Case {
        const char* name;
        std::optional<Status> primary;
        QByteArray primaryItem;
        QByteArray fallbackItem;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"key in the Secret Service", {}, k1, {}},
        {"no key anywhere", {}, {}, {}},
        {"key only in the key file", {}, {}, k2},
        {"locked keyring", Status::Locked, {}, {}},
        {"no Secret Service", Status::Unavailable, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Vault::KeyOutcome> outcomes[2];
        for (const bool ahead : {false, true}) {
            QTemporaryDir dir;
            ThreadNotingStore primary;
            FakeKeyStore fallback("key file");
            primary.inner.forcedLookup = c.primary;
            if (!c.primaryItem.isEmpty())
                primary.inner.items.insert(kItem, c.primaryItem);
            if (!c.fallbackItem.isEmpty())
                fallback.items.insert(kItem, c.fallbackItem);
            std::optional<KeyStoreAhead> early;
            // The key the early answer alone decides, told on the look-up's thread.
            std::promise<std::optional<QByteArray>> decided;
            if (ahead)
                early.emplace(primary, Vault::keyService, Vault::keyAccount, [&decided](const KeyStore::Result& found) {
                    decided.set_value(Vault::keyDecidedByFirstStore(found));
                });
            KeyStore* first = ahead ? static_cast<KeyStore*>(&*early) : &primary;
            EXPECT_EQ(first->name(), primary.name());
            outcomes[ahead] = Vault::lookUpOrCreate({first, &fallback}, dir.path() + "/storage-key.location");
            ASSERT_EQ(primary.lookupThreads.size(), 1u);
            EXPECT_EQ(primary.lookupThreads.front() != std::this_thread::get_id(), ahead);
            if (ahead) {
                // A key decided early is the one the look-up settles on (the history is opened
                // with it before the look-up has finished).
                if (const std::optional<QByteArray> key = decided.get_future().get()) {
                    ASSERT_TRUE(outcomes[ahead]->vault.has_value());
                    EXPECT_EQ(*outcomes[ahead]->vault, Vault(*key));
                }
            }
            if (outcomes[ahead]->created) {
                // Made where the outcome says, through the one ahead when that is the first store.
                const bool inFirst = outcomes[ahead]->storeName == primary.name();
                EXPECT_EQ(primary.inner.stores + fallback.stores, 1);
                EXPECT_EQ(Vault((inFirst ? primary.inner.items : fallback.items).value(kItem)),
                          *outcomes[ahead]->vault);
            }
        }
        EXPECT_EQ(outcomes[1]->vault.has_value(), outcomes[0]->vault.has_value());
        EXPECT_EQ(outcomes[1]->created, outcomes[0]->created);
        EXPECT_EQ(outcomes[1]->storeName, outcomes[0]->storeName);
        EXPECT_EQ(outcomes[1]->problem, outcomes[0]->problem);
        if (outcomes[0]->vault && !outcomes[0]->created) {
            EXPECT_EQ(*outcomes[1]->vault, *outcomes[0]->vault);
        }
    }
}

// Only the first look-up of the item named ahead takes the early answer: a second one, or one of
// another item, asks the store then and sees what changed since.
TEST(KeyLookupTest, OnlyTheFirstLookUpOfTheItemTakesTheEarlyAnswer)
{
    ThreadNotingStore store;
    KeyStoreAhead ahead(store, Vault::keyService, Vault::keyAccount);
    EXPECT_EQ(ahead.lookup(QStringLiteral("other"), Vault::keyAccount).status, Status::NotFound);
    EXPECT_EQ(store.lookupThreads.size(), 2u);
    EXPECT_EQ(store.lookupThreads.back(), std::this_thread::get_id());
    store.inner.items.insert(kItem, QByteArray(32, 'n'));
    EXPECT_EQ(ahead.lookup(Vault::keyService, Vault::keyAccount).status, Status::NotFound); // as it was then
    const KeyStore::Result again = ahead.lookup(Vault::keyService, Vault::keyAccount);
    EXPECT_EQ(again.status, Status::Found);
    EXPECT_EQ(again.secret, QByteArray(32, 'n'));
    EXPECT_EQ(store.lookupThreads.size(), 3u);
}
