/*
 * Checks the updates from two sides. UpdateManager runs over fake updaters from a counting
 * factory, which shows when an updater is made and what it is asked to do. FeedUpdater gets real
 * feed documents, signed with Ed25519 keys made during the test, first as bytes handed to its
 * reading function and then through whole checks of a file or an address. The last test also
 * builds several updaters over one state file to see what is kept between them.
 */
#include "app/FeedUpdater.h"
#include "app/UpdateManager.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// An Ed25519 key pair made for the test.
struct KeyPair {
    KeyPair()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~KeyPair() { EVP_PKEY_free(key); }
    QString publicBase64() const
    {
        // A raw Ed25519 public key has 32 bytes. The length goes in as the size of the buffer and
        // comes back as the bytes written.
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return QString::fromLatin1(raw.toBase64());
    }
    QByteArray sign(const QByteArray& message) const
    {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so no digest is named, and the message has to be signed in
        // the single call below rather than piece by piece.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return signature;
    }
    // Makes a complete signed document. The signature covers the compact JSON bytes of the
    // payload, not their base64 text, and the outer object carries both as base64, so its own
    // layout does not affect the signature.
    QByteArray feed(const QString& version, const QString& url = QStringLiteral("https://example.org/larkspan")) const
    {
        const QByteArray payload = QJsonDocument(QJsonObject{{"version", version}, {"url", url}, {"notes", "Fixes"}})
                                       .toJson(QJsonDocument::Compact);
        return QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(payload.toBase64())},
                                         {"signature", QString::fromLatin1(sign(payload).toBase64())}})
            .toJson();
    }
    // Made in the constructor and freed in the destructor; a copied KeyPair would free it twice,
    // so use each one in place.
    EVP_PKEY* key = nullptr;
};

// Counts every write, also one that changes nothing, so a count of 0 shows that the manager held
// the write back. A check is only counted and leaves the date alone; the test sets that itself.
class FakeUpdater : public Updater {
public:
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        automatic = on;
        ++writes;
    }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return last; }
    void checkForUpdates() override { ++checks; }
    bool automatic = true;
    int writes = 0;
    int checks = 0;
    std::optional<QDateTime> last;
};

// Makes FakeUpdaters and counts them; the last one made stays reachable.
class FakeFactory : public UpdaterFactory {
public:
    std::unique_ptr<Updater> makeUpdater(const QUrl& feed, const QString& publicKey) override
    {
        feeds << feed;
        keys << publicKey;
        auto updater = std::make_unique<FakeUpdater>();
        // Not owned: the manager gets the updater, and this pointer is good only while the manager
        // keeps it.
        last = updater.get();
        return updater;
    }
    QList<QUrl> feeds;
    QStringList keys;
    FakeUpdater* last = nullptr;
};

// Takes variants rather than strings, so that a test can also put in values of the wrong type,
// such as a number for the feed.
QVariantMap info(const QVariant& feed, const QVariant& key)
{
    return {{UpdateManager::feedURLKey, feed}, {UpdateManager::publicKeyKey, key}};
}

} // namespace

TEST(UpdateManagerTest, OnlyAFeedAndAKeyGiveAnUpdater)
{
    struct Case {
        std::optional<QVariantMap> info;
        bool configured;
    };
    // Both values must be there, be strings and not be empty; a number in place of either counts
    // as missing.
    const QList<Case> cases = {
        {std::nullopt, false},
        {QVariantMap(), false},
        {info(QStringLiteral("https://x/feed"), QString()), false},
        {info(QStringLiteral("https://x/feed"), 42), false},
        {info(7, QStringLiteral("key")), false},
        {info(QStringLiteral("https://x/feed"), QStringLiteral("key")), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateManager::isConfigured(c.info), c.configured);
        FakeFactory factory;
        UpdateManager manager(c.info, Clock::system(), &factory);
        EXPECT_EQ(manager.isAvailable(), c.configured);
        // Without a configuration the factory is not even asked.
        EXPECT_EQ(factory.feeds.size(), c.configured ? 1 : 0);
    }
    // The checker is made over the feed and the key the build names.
    FakeFactory factory;
    const UpdateManager configured(info(QStringLiteral("https://updates.example.org/feed"), QStringLiteral("key")),
                                   Clock::system(), &factory);
    EXPECT_EQ(factory.feeds, QList<QUrl>{QUrl(QStringLiteral("https://updates.example.org/feed"))});
    EXPECT_EQ(factory.keys, QStringList{QStringLiteral("key")});
    EXPECT_EQ(configured.feedHost(), QStringLiteral("updates.example.org"));
    // No factory: nothing even when configured.
    UpdateManager idle(info(QStringLiteral("https://x/feed"), QStringLiteral("k")));
    EXPECT_FALSE(idle.isAvailable());
    EXPECT_EQ(idle.versionText(), QStringLiteral("Version ?"));
    EXPECT_EQ(UpdateManager(QVariantMap{{UpdateManager::versionKey, QStringLiteral("1.4")}}).versionText(),
              QStringLiteral("Version 1.4"));
}

TEST(UpdateManagerTest, SwitchIsWrittenOnlyWhenItDiffersAndCheckRefreshesTheDateLater)
{
    ManualClock clock;
    FakeFactory factory;
    UpdateManager manager(info(QStringLiteral("https://x/feed"), QStringLiteral("k")), clock, &factory);
    FakeUpdater* updater = factory.last;
    ASSERT_NE(updater, nullptr);
    EXPECT_TRUE(manager.automaticChecks());
    // The switch is already on, so nothing is written; turning it off below is the first real
    // change.
    manager.setAutomaticChecks(true);
    EXPECT_EQ(updater->writes, 0);
    manager.setAutomaticChecks(false);
    EXPECT_EQ(updater->writes, 1);

    // Set after the manager was made and before the check, so the manager can learn of it only by
    // asking the updater again.
    updater->last = clock.now();
    manager.checkNow();
    EXPECT_EQ(updater->checks, 1);
    // The check does not refresh the date at once; it is read again later on the clock, within the
    // 3 seconds advanced below.
    EXPECT_FALSE(manager.lastChecked());
    clock.advanceSeconds(3);
    EXPECT_EQ(manager.lastChecked(), updater->last);

    // Without an updater the date stays none.
    UpdateManager none(std::nullopt, clock);
    none.checkNow();
    clock.advanceSeconds(3);
    EXPECT_FALSE(none.lastChecked());
}

TEST(FeedUpdaterTest, ReadsOnlyFeedsSignedByTheKey)
{
    KeyPair key, other;
    const QByteArray raw = FeedUpdater::rawPublicKey(key.publicBase64());
    ASSERT_EQ(raw.size(), 32);

    // The signed feed names 2.0.1 against the running 2.0.0, so there is an offer. The same
    // version, signed just as well, is up to date.
    auto newer = FeedUpdater::read(key.feed(QStringLiteral("2.0.1")), raw, QStringLiteral("2.0.0"));
    EXPECT_EQ(newer.outcome, FeedUpdater::Outcome::updateAvailable);
    ASSERT_TRUE(newer.offer);
    EXPECT_EQ(newer.offer->version, QStringLiteral("2.0.1"));
    EXPECT_EQ(FeedUpdater::read(key.feed(QStringLiteral("2.0.0")), raw, QStringLiteral("2.0.0")).outcome,
              FeedUpdater::Outcome::upToDate);

    struct Bad {
        QByteArray document;
        const char* why;
    };
    QByteArray tampered = key.feed(QStringLiteral("9.0"));
    // Only the payload is replaced; the signature still belongs to the 9.0 one. The new payload is
    // well formed and newer, so the signature is what turns it down.
    QJsonObject object = QJsonDocument::fromJson(tampered).object();
    object[QStringLiteral("payload")] =
        QString::fromLatin1(QByteArray(R"({"version":"9.9","url":"https://evil.example/x"})").toBase64());
    // The third and fourth documents carry a valid signature: the key alone is not enough, the
    // offer must also have an HTTPS address and a readable version.
    const QList<Bad> bad = {
        {other.feed(QStringLiteral("9.0")), "signed by another key"},
        {QJsonDocument(object).toJson(), "payload changed after signing"},
        {key.feed(QStringLiteral("9.0"), QStringLiteral("http://example.org/plain")), "offer not over HTTPS"},
        {key.feed(QStringLiteral("not a version")), "no version"},
        {QByteArray("{\"payload\": 1}"), "malformed"},
        {QByteArray("\xff\xfe garbage"), "not JSON"},
    };
    for (const Bad& b : bad) {
        // Measured against 1.0, the 9.0 feeds would be updates, so a failure cannot be mistaken
        // for being up to date. Each one must also give an error text and no offer.
        const auto reading = FeedUpdater::read(b.document, raw, QStringLiteral("1.0"));
        EXPECT_EQ(reading.outcome, FeedUpdater::Outcome::failed) << b.why;
        EXPECT_FALSE(reading.offer) << b.why;
        EXPECT_FALSE(reading.error.isEmpty()) << b.why;
    }
    EXPECT_TRUE(FeedUpdater::rawPublicKey(QStringLiteral("not base64!")).isEmpty());
}

TEST(FeedUpdaterTest, ChecksALocalFeedFileAndReportsUnreachableOrPlainFeeds)
{
    ScopedHome home;
    KeyPair key;
    // Holds for the whole process and is set before any updater is made; the feed's 1.2.0 is newer
    // than this.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    const QString feedPath = home.path() + QStringLiteral("/feed.json");
    QFile file(feedPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(key.feed(QStringLiteral("1.2.0")));
    // Closing writes out what is still buffered, so the updater finds the whole document.
    file.close();

    struct Case {
        QUrl url;
        FeedUpdater::Outcome outcome;
    };
    // A missing file and a plain HTTP address end like any other check: checkFinished still comes,
    // with failed as the outcome and no offer.
    const QList<Case> cases = {
        {QUrl::fromLocalFile(feedPath), FeedUpdater::Outcome::updateAvailable},
        {QUrl::fromLocalFile(home.path() + QStringLiteral("/missing.json")), FeedUpdater::Outcome::failed},
        {QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), FeedUpdater::Outcome::failed},
    };
    // Shared by all updaters in this test, so what one of them keeps is there for the next.
    const QString state = home.path() + QStringLiteral("/updates.ini");
    for (const Case& c : cases) {
        FeedUpdater updater(c.url, key.publicBase64(), state);
        std::optional<FeedUpdater::Outcome> outcome;
        // Connected before the check starts, so that its end cannot be missed.
        QObject::connect(&updater, &FeedUpdater::checkFinished, [&outcome](FeedUpdater::Outcome o) { outcome = o; });
        updater.checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); })) << c.url.toString().toStdString();
        EXPECT_EQ(*outcome, c.outcome) << c.url.toString().toStdString();
        EXPECT_TRUE(updater.lastUpdateCheckDate());
        EXPECT_EQ(updater.offer().has_value(), c.outcome == FeedUpdater::Outcome::updateAvailable);
    }
    // The switch and the date are kept.
    {
        // This updater is gone at the end of the block, so the one made after it can know the
        // switch only from the state file, not from memory.
        FeedUpdater updater(QUrl::fromLocalFile(feedPath), key.publicBase64(), state);
        updater.setAutomaticallyChecksForUpdates(true);
    }
    FeedUpdater again(QUrl::fromLocalFile(feedPath), key.publicBase64(), state);
    EXPECT_TRUE(again.automaticallyChecksForUpdates());
    EXPECT_TRUE(again.lastUpdateCheckDate());
}
