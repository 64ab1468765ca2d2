/*
 * Looks for a newer version in a signed feed, on request or by timer. checkForUpdates() fetches
 * the document, read() verifies and judges it, and finish() stores the result, writes the state
 * file and emits the signal; early refusals go through finish() as well. The switch and the last
 * check date survive a restart, while the offer and the error live only as long as the object.
 */
#include "app/FeedUpdater.h"

#include "modules/NetworkModule.h"
#include "support/EventLog.h"
#include "support/OptionalModule.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QVersionNumber>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace larkspan {

namespace {

// The lengths are checked first because Ed25519 keys are 32 bytes and signatures 64. An empty
// signature, which is what a failed decode gives, ends here too.
bool verifyEd25519(const QByteArray& key, const QByteArray& message, const QByteArray& signature)
{
    if (key.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                    size_t(key.size())),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL wants a null one here and
    // the whole message in a single call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means verified. A mismatch gives 0 and other errors may be negative, so testing for
    // nonzero would accept an error as a good signature.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size()))
           == 1;
}

// Gives empty bytes both for a value that is not a string and for malformed base64, which the
// default decoding would accept by skipping stray characters. read() turns either into the
// signature error.
QByteArray strictBase64(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

FeedUpdater::FeedUpdater(QUrl feed, const QString& publicKey, QString statePath, Clock& clock, EventLog* log,
                         QObject* parent)
    : Updater(parent), m_feed(std::move(feed)), m_key(rawPublicKey(publicKey)), m_statePath(std::move(statePath)),
      m_log(log), m_clock(clock)
{
    QSettings state(m_statePath, QSettings::IniFormat);
    m_automatic = state.value(QStringLiteral("automaticChecks"), false).toBool();
    const QDateTime last = state.value(QStringLiteral("lastCheck")).toDateTime();
    if (last.isValid())
        m_lastCheck = last.toUTC();
    // Comes last because the delay depends on the switch and the date just read.
    scheduleAutomatic();
}

FeedUpdater::~FeedUpdater()
{
    delete m_download.data(); // abandons the fetch: its callback is not called
}

QByteArray FeedUpdater::rawPublicKey(const QString& text)
{
    const QByteArray trimmed = text.trimmed().toLatin1();
    if (trimmed.startsWith("-----BEGIN")) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(trimmed.constData(), int(trimmed.size())),
                                                      &BIO_free);
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
        // A PEM block can hold another kind of key, such as RSA, so the type is checked before the
        // raw bytes are taken.
        if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519)
            return {};
        QByteArray raw(32, '\0');
        // Goes in as the buffer's capacity and comes back as the number of bytes written, hence
        // the second check against 32.
        size_t length = 32;
        if (EVP_PKEY_get_raw_public_key(pkey.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1
            || length != 32)
            return {};
        return raw;
    }
    auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && (*decoded).size() == 32 ? *decoded : QByteArray();
}

FeedUpdater::Reading FeedUpdater::read(const QByteArray& document, const QByteArray& key, const QString& currentVersion)
{
    Reading reading;
    // rawPublicKey() gives empty bytes for unusable text, so a bad key in the build gets its own
    // message here and is not blamed on the feed.
    if (key.size() != 32) {
        reading.error = QStringLiteral("The update key of this build is not a valid public key.");
        return reading;
    }
    const QJsonDocument outer = QJsonDocument::fromJson(document);
    if (!outer.isObject()) {
        reading.error = QStringLiteral("The update feed could not be read.");
        return reading;
    }
    const QByteArray payload = strictBase64(outer.object().value(QStringLiteral("payload")));
    const QByteArray signature = strictBase64(outer.object().value(QStringLiteral("signature")));
    // The signature covers the decoded payload bytes, and those same bytes are parsed below only
    // after it verifies. Nothing else in the outer object is signed, so nothing else in it is
    // used.
    if (payload.isEmpty() || !verifyEd25519(key, payload, signature)) {
        reading.error = QStringLiteral("The update feed is not signed by Larkspan's update key.");
        return reading;
    }
    const QJsonDocument inner = QJsonDocument::fromJson(payload);
    const QJsonObject object = inner.object();
    const QString version = object.value(QStringLiteral("version")).toString();
    const QUrl url(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const QVersionNumber offered = QVersionNumber::fromString(version);
    if (!inner.isObject() || offered.isNull() || !url.isValid() || url.scheme() != QLatin1String("https")) {
        reading.error = QStringLiteral("The update feed could not be read.");
        return reading;
    }
    // Versions compare number by number, so 1.10.0 is newer than 1.9.0. Text after the numbers is
    // ignored, which makes 1.2.0-beta equal to 1.2.0, but a longer version beats its own prefix:
    // 1.2.0 counts as newer than 1.2.
    if (offered <= QVersionNumber::fromString(currentVersion)) {
        reading.outcome = Outcome::upToDate;
        return reading;
    }
    reading.outcome = Outcome::updateAvailable;
    reading.offer = Offer{version, url, object.value(QStringLiteral("notes")).toString()};
    return reading;
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    if (m_automatic == on)
        return;
    m_automatic = on;
    saveState();
    scheduleAutomatic();
}

void FeedUpdater::scheduleAutomatic()
{
    // Cancelling first keeps one timer at most, and leaves none when the switch is off.
    m_timer.cancel();
    if (!m_automatic)
        return;
    qint64 delay = 60'000; // shortly after start
    if (m_lastCheck) {
        const qint64 since = m_lastCheck->msecsTo(m_clock.now());
        // The delay is what remains of the 24 hours, but at least a minute. A check 20 hours ago
        // gives 4 hours; one 30 hours ago gives minus 6, raised to 60 seconds.
        delay = std::max<qint64>(delay, automaticIntervalMs - since);
    }
    m_timer = m_clock.singleShot(Clock::Duration(delay), this, [this] {
        checkForUpdates();
        scheduleAutomatic();
    });
}

void FeedUpdater::checkForUpdates()
{
    // A call during a fetch does nothing and emits no signal of its own; the running check's
    // signal serves both callers.
    if (m_download)
        return;
    const QString scheme = m_feed.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("file")) {
        finish({Outcome::failed, std::nullopt, QStringLiteral("The update feed must be an HTTPS address.")});
        return;
    }
    NetworkModule* network = Modules::network();
    if (!network) {
        finish({Outcome::failed, std::nullopt,
                Modules::problem(Modules::networkModule(), QStringLiteral("Checking for updates"))});
        return;
    }
    m_download = network->get(m_feed, timeoutMs, maxFeedBytes, [this](NetworkModule::Download download) {
        // Cleared before finish() emits, so listeners see isChecking() as false and may start
        // another check from the signal.
        m_download = nullptr;
        switch (download.result) {
        case NetworkModule::Download::Result::failed:
            finish({Outcome::failed, std::nullopt, QStringLiteral("The update feed could not be reached.")});
            return;
        case NetworkModule::Download::Result::tooLarge:
            finish({Outcome::failed, std::nullopt, QStringLiteral("The update feed is too large.")});
            return;
        case NetworkModule::Download::Result::done:
            finish(read(download.body, m_key, QCoreApplication::applicationVersion()));
            return;
        }
    });
}

void FeedUpdater::finish(const Reading& reading)
{
    // The date moves on failure too: it marks the last attempt, not the last success.
    m_lastCheck = m_clock.now();
    m_lastError = reading.error;
    // A failed check keeps the earlier offer, while an up-to-date reading carries none and so
    // clears it.
    if (reading.outcome != Outcome::failed)
        m_offer = reading.offer;
    saveState();
    if (reading.outcome == Outcome::failed && m_log)
        m_log->record(QStringLiteral("Update check failed: ") + reading.error);
    // Emitted last, so listeners read the new date, error and offer.
    Q_EMIT checkFinished(reading.outcome);
}

void FeedUpdater::saveState() const
{
    QSettings state(m_statePath, QSettings::IniFormat);
    state.setValue(QStringLiteral("automaticChecks"), m_automatic);
    if (m_lastCheck)
        state.setValue(QStringLiteral("lastCheck"), *m_lastCheck);
}

} // namespace larkspan
