#pragma once

#include "platform/KeyStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

class EventLog;

// Seals and opens file contents with AES-256-GCM under the one storage key of this user.
//
// Sealed format (the whole file): "LKV1", a fresh 12-byte nonce, the ciphertext (as long as the
// content) and the 16-byte authentication tag; no associated data. A sealed file is always 32
// bytes longer than its content.
//
// A Vault is an immutable value: seal() and open() run on any thread.
class Vault {
public:
    static constexpr int keySize = 32;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;
    static constexpr int overhead = 4 + nonceSize + tagSize;

    // Attributes of the key item in the key store.
    static constexpr QLatin1String keyService{"com.maplestridedigital.larkspan"};
    static constexpr QLatin1String keyAccount{"storage-key"};

    // A vault over the given 32-byte key. Made by the look-up below; tests make their own.
    explicit Vault(QByteArray key);

    // The look-up-or-create step itself, over explicit stores.
    // `stores[0]` is the preferred store; a later store is asked when an earlier one is Unavailable
    // or holds no item. A new key is made only when every store that answers definitely holds no
    // item and a preferred store that does not answer is not known to hold the key.
    struct KeyOutcome;
    // `markerPath`: a file noting that the key lives in stores[0], so that a run in which that
    // store does not answer does not make a second key elsewhere. Empty: no marker is kept.
    static KeyOutcome lookUpOrCreate(const std::vector<KeyStore*>& stores, const QString& markerPath);
    // The program's look-up at start-up: lookUpOrCreate(), and a new key or the absence of one
    // recorded in `log`. Without a key everything is written in plain and sealed files are neither
    // opened nor overwritten; the outcome's problem says why.
    static KeyOutcome lookUpAndRecord(const std::vector<KeyStore*>& stores, const QString& markerPath, EventLog& log);
    // The key lookUpOrCreate() settles on when the preferred store answers its look-up with
    // `first`, whatever the other stores and the marker hold; none when that depends on them.
    static std::optional<QByteArray> keyDecidedByFirstStore(const KeyStore::Result& first);

    // The sealed form of `data`, or nullopt when sealing fails.
    std::optional<QByteArray> seal(const QByteArray& data) const;

    // How a large box is opened: content of `threshold` bytes and more is cut into segments of
    // `segmentBytes` (a multiple of 16; 0: one segment per thread) that are deciphered and
    // authenticated on up to `threads` threads; smaller content in one piece on the calling thread.
    // The outcome is the same either way.
    struct Split {
        qsizetype threshold = 0;
        qsizetype segmentBytes = 0;
        int threads = 1;
    };
    // From 8 MB on, on up to four of the machine's cores.
    static Split defaultSplit();

    // Data not beginning with "LKV1" is returned unchanged; otherwise the box after the magic is
    // opened with the key. nullopt on any failure (box shorter than 28 bytes, wrong key, altered
    // bytes).
    std::optional<QByteArray> open(const QByteArray& data) const { return open(data, defaultSplit()); }
    std::optional<QByteArray> open(const QByteArray& data, const Split& split) const;

    // As open(), but the content takes the place of the ciphertext in `data`'s own bytes (no second
    // buffer as large as the file): the view onto it, inside `data`. Data not beginning with "LKV1"
    // is viewed whole. On any failure `data` is emptied, so that nothing of what was deciphered
    // before the tag was found wrong can be used, and nullopt is returned.
    std::optional<QByteArrayView> openInPlace(QByteArray& data) const { return openInPlace(data, defaultSplit()); }
    std::optional<QByteArrayView> openInPlace(QByteArray& data, const Split& split) const;

    // True when `data` begins with the magic of a sealed file.
    static bool isSealed(const QByteArray& data);

    bool operator==(const Vault& other) const = default;

private:
    QByteArray m_key;
};

struct Vault::KeyOutcome {
    std::optional<Vault> vault;
    bool created = false; // a new key was made and stored
    QString storeName;    // the store that holds the key in use
    QString problem;      // why there is no vault
};

} // namespace larkspan
