// The update feed: the outer document with its signature check, and, through a payload signed
// here with a key of the harness's own, the payload's reading (the part only a signed feed
// reaches). The first byte chooses: even, the input is the feed document as fetched; odd, the rest
// is a payload that gets signed and wrapped.
#include "app/FeedUpdater.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Key {
    EVP_PKEY* key = nullptr;
    QByteArray publicKey;
    Key()
    {
        const unsigned char seed[32] = {7,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
        key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
        size_t length = 32;
        publicKey.resize(32);
        if (!key || EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &length) != 1)
            std::abort();
    }
    QByteArray sign(const QByteArray& message) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        QByteArray signature(64, '\0');
        size_t length = 64;
        if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) != 1
            || EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
                   != 1)
            std::abort();
        EVP_MD_CTX_free(context);
        return signature;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using larkspan::FeedUpdater;
    static const Key key;
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QByteArray document = rest;
    if (data[0] & 1) {
        QJsonObject outer;
        outer.insert(QStringLiteral("payload"), QString::fromLatin1(rest.toBase64()));
        outer.insert(QStringLiteral("signature"), QString::fromLatin1(key.sign(rest).toBase64()));
        document = QJsonDocument(outer).toJson(QJsonDocument::Compact);
    }
    const FeedUpdater::Reading reading = FeedUpdater::read(document, key.publicKey, QStringLiteral("1.4.2"));
    // An offer is made only of a newer version at an https address; a failure always says why.
    if (reading.outcome == FeedUpdater::Outcome::updateAvailable
        && (!reading.offer || reading.offer->url.scheme() != QStringLiteral("https")
            || reading.offer->version.isEmpty()))
        std::abort();
    if (reading.outcome == FeedUpdater::Outcome::failed && reading.error.isEmpty())
        std::abort();
    if (!(data[0] & 1) && reading.outcome != FeedUpdater::Outcome::failed && !document.contains("signature"))
        std::abort(); // nothing unsigned gets through
    // What the harness signed always passes the signature check (else the payload is never read).
    if ((data[0] & 1) && !rest.isEmpty()
        && reading.error == QStringLiteral("The update feed is not signed by Larkspan's update key."))
        std::abort();
    return 0;
}
