#include "support/Vault.h"

#include "platform/KeyStore.h"
#include "support/EventLog.h"
#include "support/ParallelGcm.h"
#include "support/SecureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>

namespace larkspan {

namespace {

const QByteArray kMagic = QByteArrayLiteral("LKV1");
const QByteArray kMarkerContent = QByteArrayLiteral("secret-service\n");
const QString kKeyLabel = QStringLiteral("Larkspan storage key");

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL counts lengths in int; a larger payload is sealed in one call only below that. (It is
// far below the size at which GCM's 32-bit block counter would wrap.)
bool fitsInt(qsizetype n)
{
    return n >= 0 && n <= qsizetype(std::numeric_limits<int>::max() - 64);
}

} // namespace

QString toString(KeyStore::Status status)
{
    switch (status) {
    case KeyStore::Status::Found: return QStringLiteral("found");
    case KeyStore::Status::NotFound: return QStringLiteral("not found");
    case KeyStore::Status::Locked: return QStringLiteral("locked");
    case KeyStore::Status::Unavailable: return QStringLiteral("unavailable");
    case KeyStore::Status::TimedOut: return QStringLiteral("timed out");
    case KeyStore::Status::Failed: return QStringLiteral("failed");
    case KeyStore::Status::Stored: return QStringLiteral("stored");
    }
    return QStringLiteral("failed");
}

Vault::Vault(QByteArray key) : m_key(std::move(key)) { }

bool Vault::isSealed(const QByteArray& data)
{
    return data.startsWith(kMagic);
}

std::optional<QByteArray> Vault::seal(const QByteArray& data) const
{
    if (m_key.size() != keySize || !fitsInt(data.size()))
        return std::nullopt;
    QByteArray out(overhead + data.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(bytes, kMagic.constData(), 4);
    unsigned char* nonce = bytes + 4;
    unsigned char* cipher = nonce + nonceSize;
    unsigned char* tag = cipher + data.size();
    if (RAND_bytes(nonce, nonceSize) != 1)
        return std::nullopt;

    CipherContext c;
    int len = 0;
    if (!c.ctx || EVP_EncryptInit_ex2(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        return std::nullopt;
    // The default GCM IV length is 12 bytes.
    if (EVP_EncryptInit_ex2(c.ctx, nullptr, reinterpret_cast<const unsigned char*>(m_key.constData()), nonce, nullptr)
        != 1)
        return std::nullopt;
    if (!data.isEmpty()
        && EVP_EncryptUpdate(c.ctx, cipher, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                             int(data.size()))
               != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_EncryptFinal_ex(c.ctx, cipher + len, &tail) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tagSize, tag) != 1)
        return std::nullopt;
    return out;
}

Vault::Split Vault::defaultSplit()
{
    // Below 8 MB (a history of some 20,000 entries) the threads gain little on a busy machine and
    // may lose: a helper the system runs late holds the opening up; on one core the cipher's single
    // pass is the faster. Segments of half a megabyte: a helper that starts late leaves the rest to
    // the others.
    static const Split split = [] {
        const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        return Split{threads > 1 ? qsizetype(8) << 20 : std::numeric_limits<qsizetype>::max(), qsizetype(512) << 10,
                     threads};
    }();
    return split;
}

namespace {

// Deciphers `size` bytes from `in` into `out` (possibly `in` itself) and checks `tag`: in one piece
// through GCM below the split's threshold, in segments on threads from it on.
bool decipher(const QByteArray& key, const unsigned char* nonce, const unsigned char* in, unsigned char* out, int size,
              const unsigned char* tag, const Vault::Split& split)
{
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    static_assert(size_t(std::numeric_limits<int>::max()) <= gcm::kMaxBytes);
    if (size >= split.threshold) {
        const int threads = std::max(split.threads, 1);
        const qsizetype perThread = (qsizetype(size) + threads - 1) / threads;
        const qsizetype segment =
            split.segmentBytes > 0 ? split.segmentBytes : std::max<qsizetype>((perThread + 15) / 16 * 16, 16);
        return gcm::openInSegments(k, nonce, in, out, size_t(size), tag, size_t(segment), threads);
    }
    CipherContext c;
    int len = 0;
    if (!c.ctx || EVP_DecryptInit_ex2(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        return false;
    if (EVP_DecryptInit_ex2(c.ctx, nullptr, k, nonce, nullptr) != 1)
        return false;
    // GCM deciphers in place when the output is the input itself.
    if (size > 0 && EVP_DecryptUpdate(c.ctx, out, &len, in, size) != 1)
        return false;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, Vault::tagSize, const_cast<unsigned char*>(tag)) != 1)
        return false;
    int tail = 0;
    return EVP_DecryptFinal_ex(c.ctx, out + len, &tail) == 1; // false: altered bytes or another key
}

} // namespace

std::optional<QByteArray> Vault::open(const QByteArray& data, const Split& split) const
{
    if (!isSealed(data))
        return data;
    if (data.size() < overhead || m_key.size() != keySize || !fitsInt(data.size()))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const unsigned char* nonce = bytes + 4;
    const unsigned char* cipher = nonce + nonceSize;
    const int cipherSize = int(data.size()) - overhead;
    const unsigned char* tag = cipher + cipherSize;

    QByteArray plain(cipherSize, Qt::Uninitialized);
    if (!decipher(m_key, nonce, cipher, reinterpret_cast<unsigned char*>(plain.data()), cipherSize, tag, split))
        return std::nullopt;
    return plain;
}

std::optional<QByteArrayView> Vault::openInPlace(QByteArray& data, const Split& split) const
{
    if (!isSealed(data))
        return QByteArrayView(data);
    const auto fail = [&data]() -> std::optional<QByteArrayView> {
        data = QByteArray();
        return std::nullopt;
    };
    if (data.size() < overhead || m_key.size() != keySize || !fitsInt(data.size()))
        return fail();
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    const unsigned char* nonce = bytes + 4;
    unsigned char* cipher = bytes + 4 + nonceSize;
    const int cipherSize = int(data.size()) - overhead;
    const unsigned char* tag = cipher + cipherSize;
    if (!decipher(m_key, nonce, cipher, cipher, cipherSize, tag, split))
        return fail();
    return QByteArrayView(data.constData() + 4 + nonceSize, cipherSize);
}

Vault::KeyOutcome Vault::lookUpOrCreate(const std::vector<KeyStore*>& stores, const QString& markerPath)
{
    KeyOutcome outcome;
    if (stores.empty()) {
        outcome.problem =
            QStringLiteral("No key store is available for the storage key; files are not encrypted in this run.");
        return outcome;
    }
    const bool markerSaysPreferred = !markerPath.isEmpty() && QFile::exists(markerPath);
    auto writeMarker = [&]() {
        if (markerPath.isEmpty() || QFile::exists(markerPath))
            return;
        SecureFile::prepareDirectory(QFileInfo(markerPath).absolutePath());
        SecureFile::write(kMarkerContent, markerPath, nullptr);
    };

    // Ask every store in turn. Only a definite "no item" from every store that answers lets a
    // new key be made; anything else (locked, timed out, an error, an item of the wrong size)
    // stops here with no vault, so that no sealed file becomes unreadable.
    KeyStore* createIn = nullptr;
    // A store that is locked, silent or failing may hold the key. The key may still be found in a
    // later store (it was made there when the first one did not answer) unless the marker says it
    // lives in the first one; but no new key is ever made while such a store stands in the way.
    QString blocked;
    for (size_t i = 0; i < stores.size(); ++i) {
        KeyStore* store = stores[i];
        const KeyStore::Result found = store->lookup(keyService, keyAccount);
        const bool keyLivesHere = i == 0 && markerSaysPreferred;
        QString problem;
        switch (found.status) {
        case KeyStore::Status::Found:
            if (found.secret.size() != keySize) {
                outcome.problem = QStringLiteral("The storage key in the %1 has %2 bytes instead of %3; files are "
                                                 "not encrypted in this run.")
                                      .arg(store->name())
                                      .arg(found.secret.size())
                                      .arg(keySize);
                return outcome;
            }
            outcome.vault = Vault(found.secret);
            outcome.storeName = store->name();
            if (i == 0)
                writeMarker();
            return outcome;
        case KeyStore::Status::NotFound:
            if (!createIn)
                createIn = store;
            continue;
        case KeyStore::Status::Unavailable:
            if (keyLivesHere) {
                outcome.problem = QStringLiteral("The storage key is kept in the %1, which does not answer (%2); "
                                                 "files are not encrypted in this run.")
                                      .arg(store->name(), found.message);
                return outcome;
            }
            continue;
        case KeyStore::Status::Locked:
            problem = QStringLiteral("The %1 is locked; files are not encrypted in this run.").arg(store->name());
            break;
        case KeyStore::Status::TimedOut:
            problem = QStringLiteral("The %1 did not answer in time; files are not encrypted in this run.")
                          .arg(store->name());
            break;
        case KeyStore::Status::Failed:
        case KeyStore::Status::Stored:
            problem = QStringLiteral("The storage key could not be read from the %1 (%2); files are not "
                                     "encrypted in this run.")
                          .arg(store->name(), found.message);
            break;
        }
        if (keyLivesHere) {
            outcome.problem = problem;
            return outcome;
        }
        if (blocked.isEmpty())
            blocked = problem;
    }
    if (!blocked.isEmpty()) {
        outcome.problem = blocked;
        return outcome;
    }
    if (!createIn) {
        outcome.problem = QStringLiteral("No key store answers; files are not encrypted in this run.");
        return outcome;
    }

    QByteArray key(keySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keySize) != 1) {
        outcome.problem = QStringLiteral("No random storage key could be made; files are not encrypted in this run.");
        return outcome;
    }
    const KeyStore::Result stored = createIn->store(keyService, keyAccount, kKeyLabel, key);
    if (stored.status != KeyStore::Status::Stored) {
        outcome.problem =
            QStringLiteral("The new storage key could not be saved in the %1 (%2); files are not "
                           "encrypted in this run.")
                .arg(createIn->name(), stored.message.isEmpty() ? toString(stored.status) : stored.message);
        return outcome;
    }
    outcome.vault = Vault(key);
    outcome.created = true;
    outcome.storeName = createIn->name();
    if (createIn == stores.front())
        writeMarker();
    return outcome;
}

std::optional<QByteArray> Vault::keyDecidedByFirstStore(const KeyStore::Result& first)
{
    if (first.status == KeyStore::Status::Found && first.secret.size() == keySize)
        return first.secret;
    return std::nullopt;
}

Vault::KeyOutcome Vault::lookUpAndRecord(const std::vector<KeyStore*>& stores, const QString& markerPath, EventLog& log)
{
    KeyOutcome outcome = lookUpOrCreate(stores, markerPath);
    if (outcome.vault) {
        if (outcome.created)
            log.record(QStringLiteral("Made a new storage key in the %1.").arg(outcome.storeName));
    } else {
        log.record(outcome.problem);
    }
    return outcome;
}

} // namespace larkspan
