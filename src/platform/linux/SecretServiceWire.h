#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

struct DBusMessage;

namespace larkspan::secretwire {

// What the Secret Service sends us is bounded: a secret (the storage key is 32 bytes) of at most
// this many bytes, and this many items in each list of a search.
inline constexpr qsizetype maxSecretSize = 64 * 1024;
inline constexpr qsizetype maxSearchItems = 1024;
// The largest message taken from the bus at all.
inline constexpr long maxMessageSize = 1024 * 1024;

// The transfer session's algorithm: Diffie-Hellman in the 1024-bit group of RFC 2409, the agreed
// value through HKDF-SHA256 to an AES-128 key, each secret in AES-128-CBC with PKCS#7 padding and
// its IV as the parameters. Secrets never cross the bus in the clear.
inline constexpr char algorithm[] = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
inline constexpr qsizetype groupBytes = 128;
inline constexpr qsizetype keyBytes = 16;

// Our half of a transfer session.
class TransferKeys {
public:
    // A fresh private exponent; nullopt when the random source fails.
    static std::optional<TransferKeys> generate(QString* error);
    // From a given private exponent (big-endian, 1 to 128 bytes, 1 < x < p - 1).
    static std::optional<TransferKeys> fromPrivate(QByteArrayView exponent, QString* error);

    // Our public value, big-endian, 128 bytes.
    const QByteArray& publicValue() const { return m_public; }
    // The AES key agreed with the service's public value (big-endian, 1 to 128 bytes, a member of
    // the group other than 1 and p - 1); nullopt for any other value.
    std::optional<QByteArray> agree(QByteArrayView peerPublic, QString* error) const;

private:
    QByteArray m_private;
    QByteArray m_public;
};

// Loads what the key derivation and the decryption use (OpenSSL's configuration and providers, the
// first time in the process), so that it costs nothing once the service has answered.
void warmUp();

// HKDF-SHA256 of the agreed value (no salt, no info) to the 16-byte AES key.
QByteArray sessionKeyFrom(QByteArrayView agreed);

// The plain secret of one (parameters, value) pair under the session's key: a 16-byte IV, a whole
// number of blocks, valid padding and at most maxSecretSize bytes of secret; nullopt otherwise.
std::optional<QByteArray> openSecret(QByteArrayView key, QByteArrayView parameters, QByteArrayView value,
                                     QString* error);

// Whether a D-Bus error means that no Secret Service answers here at all, as opposed to one that
// failed: when connecting, no session bus (none configured and none can be started, or the address
// leads nowhere); in an answer, nobody owns the service's name and none can be started. An error
// of the same name from the service itself (say, NotSupported for the algorithm) is a failure.
enum class ErrorSource { connecting, answer };
bool isUnavailable(ErrorSource source, QByteArrayView errorName, QByteArrayView message);

// Readers of the service's method returns. Each checks the message's type and signature and the
// bounds above; nullopt (with `error` set) for anything else.
struct OpenSessionReply {
    QByteArray peerPublic; // the service's DH public value
    QByteArray session;    // the session's object path
};
std::optional<OpenSessionReply> readOpenSession(DBusMessage* reply, QString* error);

struct SearchReply {
    QList<QByteArray> unlocked; // object paths
    QList<QByteArray> locked;
};
std::optional<SearchReply> readSearch(DBusMessage* reply, QString* error);

struct SecretReply {
    QByteArray session;
    QByteArray parameters;
    QByteArray value;
};
std::optional<SecretReply> readSecret(DBusMessage* reply, QString* error);

// A reply of one object path (ReadAlias; "/" for none).
std::optional<QByteArray> readObjectPath(DBusMessage* reply, QString* error);
// A reply of one boolean in a variant (Properties.Get).
std::optional<bool> readBooleanProperty(DBusMessage* reply, QString* error);

} // namespace larkspan::secretwire
