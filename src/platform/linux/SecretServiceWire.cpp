/*
 * Does the cryptography and the reply parsing for one Secret Service look-up, and sends nothing
 * itself. TransferKeys makes a Diffie-Hellman pair, agree() turns the peer's public value from
 * readOpenSession() into an AES key through sessionKeyFrom(), and openSecret() uses that key on
 * the parameters and value from readSecret(). Each parser checks the reply's signature before it
 * walks the arguments and copies what it returns, so the results outlive the message. Failures
 * come back as an empty optional with a text in `error`; no state is shared between calls.
 */
#include "platform/linux/SecretServiceWire.h"

#include <dbus/dbus.h>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cerrno>
#include <memory>

#include <sys/random.h>

namespace larkspan::secretwire {

namespace {

// BN_clear_free wipes the number before releasing it: a Bn here may hold the private exponent or
// the shared value.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Passing nullptr makes OpenSSL allocate a new number, which the Bn then owns. A null result means
// the allocation failed.
Bn groupPrime()
{
    return Bn(BN_get_rfc2409_prime_1024(nullptr));
}

// Reads the bytes as big-endian; leading zeros do not change the value, and no bytes at all give
// 0, which inGroup() refuses. The size is narrowed to int.
Bn fromBytes(QByteArrayView bytes)
{
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), nullptr));
}

QByteArray toBytes(const BIGNUM* value)
{
    QByteArray out(groupBytes, Qt::Uninitialized);
    // Pads with zeros on the left up to groupBytes. Without the padding a value with a zero top
    // byte would come out shorter, and the two sides would hash different input into different
    // session keys.
    if (BN_bn2binpad(value, reinterpret_cast<unsigned char*>(out.data()), int(out.size())) != groupBytes)
        return {};
    return out;
}

// 1 < value < p - 1: neither the trivial elements nor anything outside the group.
bool inGroup(const BIGNUM* value, const BIGNUM* prime)
{
    // A copy, because BN_sub_word changes its operand and the caller goes on using the prime. A
    // failed copy or subtraction counts as "not in the group".
    Bn upper(BN_dup(prime));
    return upper && BN_sub_word(upper.get(), 1) && BN_cmp(value, BN_value_one()) > 0 && BN_cmp(value, upper.get()) < 0;
}

// base^exponent mod p in constant time in the exponent, as 128 big-endian bytes.
QByteArray power(const BIGNUM* base, QByteArrayView exponent, const BIGNUM* prime)
{
    // The context supplies the scratch numbers of the exponentiation; the secure variant takes
    // them from OpenSSL's secure heap where one is set up.
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
    Bn x = fromBytes(exponent);
    Bn result(BN_new());
    if (!ctx || !x || !result)
        return {};
    // Marks the exponent as secret, so that OpenSSL picks code paths whose timing does not depend
    // on its bits.
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp_mont_consttime(result.get(), base, x.get(), prime, ctx.get(), nullptr))
        return {};
    return toBytes(result.get());
}

// `error` may be null, so callers that don't want the text can pass nullptr all the way down.
void fail(QString* error, const QString& what)
{
    if (error)
        *error = what;
}

} // namespace

std::optional<TransferKeys> TransferKeys::generate(QString* error)
{
    // A private exponent of 256 bits: twice the strength of the group, as for any safe-prime group.
    // Read from the kernel, not OpenSSL's generator: that one would load OpenSSL's configuration and
    // providers first, which warmUp() does while the service works on its half.
    std::array<unsigned char, 32> exponent{};
    Bn prime = groupPrime();
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::size_t got = 0;
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop adds up what arrived: after 20 bytes, the next call asks for the remaining 12 at
        // offset 20.
        while (got < exponent.size()) {
            const ssize_t n = getrandom(exponent.data() + got, exponent.size() - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(error, QStringLiteral("no random numbers for the transfer session"));
                return std::nullopt;
            }
            got += std::size_t(n);
        }
        const QByteArrayView view(exponent.data(), qsizetype(exponent.size()));
        Bn x = fromBytes(view);
        // A value of 256 bits is far below the 1024-bit p - 1, so of the numbers drawn only 0 and
        // 1 are refused here. The next attempt then draws all 32 bytes again.
        if (!x || !inGroup(x.get(), prime.get()))
            continue;
        auto keys = fromPrivate(view, error);
        // By now fromPrivate() has copied the exponent into m_private, so this stack copy is no
        // longer needed and is wiped.
        OPENSSL_cleanse(exponent.data(), exponent.size());
        return keys;
    }
    fail(error, QStringLiteral("no usable private value for the transfer session"));
    return std::nullopt;
}

// Runs a key derivation and an AES set-up on dummy input and throws the results away. What counts
// is the side effect: OpenSSL has loaded what sessionKeyFrom() and openSecret() will ask for. A
// failure is ignored, as the real calls report their own.
void warmUp()
{
    QByteArray key = sessionKeyFrom(QByteArray(groupBytes, '\0'));
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    const std::array<unsigned char, 16> iv{};
    if (ctx && key.size() == keyBytes)
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), iv.data());
}

// Deterministic counterpart of generate(): the public value is 2^exponent mod p. The single byte 5
// gives 2^5 = 32, stored as 127 zero bytes followed by 0x20.
std::optional<TransferKeys> TransferKeys::fromPrivate(QByteArrayView exponent, QString* error)
{
    Bn prime = groupPrime();
    Bn x = fromBytes(exponent);
    Bn two(BN_new());
    if (!prime || !x || !two || !BN_set_word(two.get(), 2)) {
        fail(error, QStringLiteral("out of memory"));
        return std::nullopt;
    }
    if (exponent.isEmpty() || exponent.size() > groupBytes || !inGroup(x.get(), prime.get())) {
        fail(error, QStringLiteral("the private value is not one of the group"));
        return std::nullopt;
    }
    TransferKeys keys;
    // Keeps its own copy, since `exponent` is only a view of the caller's buffer and agree() needs
    // the value later.
    keys.m_private = exponent.toByteArray();
    keys.m_public = power(two.get(), exponent, prime.get());
    if (keys.m_public.isEmpty()) {
        fail(error, QStringLiteral("the public value could not be computed"));
        return std::nullopt;
    }
    return keys;
}

// Computes peer^private mod p. With a peer value of 2^b and our exponent a, both sides reach
// 2^(a*b), which is hashed into the session key and never returned itself.
std::optional<QByteArray> TransferKeys::agree(QByteArrayView peerPublic, QString* error) const
{
    // Fewer than groupBytes bytes are accepted, because a sender may drop leading zeros: a value
    // with a zero top byte can arrive as 127 bytes.
    if (peerPublic.isEmpty() || peerPublic.size() > groupBytes) {
        fail(error, QStringLiteral("the service's public value has %1 bytes").arg(peerPublic.size()));
        return std::nullopt;
    }
    Bn prime = groupPrime();
    Bn y = fromBytes(peerPublic);
    // The values at the edges would make the result predictable whatever our exponent is: 1 always
    // yields 1, and p - 1 yields only 1 or p - 1.
    if (!prime || !y || !inGroup(y.get(), prime.get())) {
        fail(error, QStringLiteral("the service's public value is not one of the group"));
        return std::nullopt;
    }
    QByteArray agreed = power(y.get(), m_private, prime.get());
    if (agreed.isEmpty()) {
        fail(error, QStringLiteral("the shared value could not be computed"));
        return std::nullopt;
    }
    QByteArray key = sessionKeyFrom(agreed);
    // Only the derived key is needed from here on. The wipe comes before the check below, so it
    // also happens when the derivation failed.
    OPENSSL_cleanse(agreed.data(), size_t(agreed.size()));
    if (key.isEmpty()) {
        fail(error, QStringLiteral("the session key could not be derived"));
        return std::nullopt;
    }
    return key;
}

// Returns keyBytes bytes, or an empty array if either HMAC fails. The input must have its full
// padded length, as a missing leading zero byte would change the key.
QByteArray sessionKeyFrom(QByteArrayView agreed)
{
    // RFC 5869 with SHA-256: no salt is a salt of 32 zero bytes, no info, one block of output.
    const std::array<unsigned char, 32> salt{};
    std::array<unsigned char, EVP_MAX_MD_SIZE> prk{};
    unsigned int prkLength = 0;
    // The extract step: the salt is the HMAC key and the agreed value the message, which leaves a
    // 32-byte pseudorandom key in `prk`.
    if (!HMAC(EVP_sha256(), salt.data(), int(salt.size()), reinterpret_cast<const unsigned char*>(agreed.data()),
              size_t(agreed.size()), prk.data(), &prkLength))
        return {};
    // The expand step hashes the previous block, the info and a counter starting at 1. For the
    // first block the other two are empty, so this one byte is the whole message.
    const unsigned char counter = 1;
    std::array<unsigned char, EVP_MAX_MD_SIZE> block{};
    unsigned int blockLength = 0;
    const bool ok = HMAC(EVP_sha256(), prk.data(), int(prkLength), &counter, 1, block.data(), &blockLength);
    OPENSSL_cleanse(prk.data(), prk.size());
    // SHA-256 yields 32 bytes, of which the first keyBytes are the key.
    QByteArray key = ok ? QByteArray(reinterpret_cast<const char*>(block.data()), keyBytes) : QByteArray();
    OPENSSL_cleanse(block.data(), block.size());
    return key;
}

// Decrypts AES-128-CBC with `parameters` as the IV and strips the padding. A 20-byte secret
// arrives as 32 bytes ending in twelve bytes of value 12. An empty secret arrives as one block of
// sixteen 16s and comes back as an empty array, not as nullopt.
std::optional<QByteArray> openSecret(QByteArrayView key, QByteArrayView parameters, QByteArrayView value,
                                     QString* error)
{
    constexpr qsizetype block = 16;
    if (key.size() != keyBytes) {
        fail(error, QStringLiteral("the session key has %1 bytes").arg(key.size()));
        return std::nullopt;
    }
    if (parameters.size() != block) {
        fail(error, QStringLiteral("the secret's IV has %1 bytes, not 16").arg(parameters.size()));
        return std::nullopt;
    }
    if (value.isEmpty() || value.size() % block != 0) {
        fail(error,
             QStringLiteral("the encrypted secret has %1 bytes, not a whole number of blocks").arg(value.size()));
        return std::nullopt;
    }
    // Padding adds at most one block, so anything longer is refused before memory is allocated for
    // it. It also bounds the size that is cast to int below.
    if (value.size() > maxSecretSize + block) {
        fail(error, QStringLiteral("the secret is larger than %1 bytes").arg(maxSecretSize));
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(value.size(), Qt::Uninitialized);
    int written = 0;
    int last = 0;
    // OpenSSL's own padding is turned off, so the output is exactly as long as the input and fits
    // `plain`, and the padding check below can report its own error. Padding must be set after the
    // init call.
    const bool decrypted =
        ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                              reinterpret_cast<const unsigned char*>(parameters.data()))
        && EVP_CIPHER_CTX_set_padding(ctx.get(), 0)
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                             reinterpret_cast<const unsigned char*>(value.data()), int(value.size()))
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last);
    // Part of the plaintext may already have been written when a later step fails, hence the wipe.
    if (!decrypted || written + last != value.size()) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        fail(error, QStringLiteral("the secret could not be decrypted"));
        return std::nullopt;
    }
    // PKCS#7: n bytes of value n, 1 <= n <= 16.
    const int pad = static_cast<unsigned char>(plain.back());
    bool padded = pad >= 1 && pad <= block;
    for (int i = 1; padded && i <= pad; ++i)
        padded = static_cast<unsigned char>(plain[plain.size() - i]) == pad;
    if (!padded) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        fail(error, QStringLiteral("the decrypted secret is not padded correctly (wrong session key?)"));
        return std::nullopt;
    }
    // truncate() only moves the end and leaves the bytes in the buffer, so the padding is wiped
    // first.
    OPENSSL_cleanse(plain.data() + plain.size() - pad, size_t(pad));
    plain.truncate(plain.size() - pad);
    // The earlier limit was on the padded size: a value of maxSecretSize + 16 bytes with one byte
    // of padding would leave 15 bytes too many.
    if (plain.size() > maxSecretSize) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        fail(error, QStringLiteral("the secret is larger than %1 bytes").arg(maxSecretSize));
        return std::nullopt;
    }
    return plain;
}

// Tells "there is no Secret Service here" from other failures. Names in the first list count
// whatever the source; the rest count only while connecting, since the same names in an answer to
// a call can mean something else.
bool isUnavailable(ErrorSource source, QByteArrayView errorName, QByteArrayView message)
{
    // From the bus: the service is not there and cannot be started.
    static constexpr const char* answers[] = {
        DBUS_ERROR_SERVICE_UNKNOWN,         DBUS_ERROR_NAME_HAS_NO_OWNER,
        DBUS_ERROR_SPAWN_EXEC_FAILED,       DBUS_ERROR_SPAWN_FAILED,
        DBUS_ERROR_SPAWN_CHILD_EXITED,      DBUS_ERROR_SPAWN_CHILD_SIGNALED,
        DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND, DBUS_ERROR_SPAWN_SERVICE_INVALID,
        DBUS_ERROR_SPAWN_FILE_INVALID,      DBUS_ERROR_FILE_NOT_FOUND,
    };
    for (const char* name : answers)
        if (errorName == QByteArrayView(name))
            return true;
    if (source != ErrorSource::connecting)
        return false;
    // Connecting: the address leads nowhere (no such socket, nobody listening), or there is none
    // and none can be autolaunched.
    if (errorName == QByteArrayView(DBUS_ERROR_NO_SERVER) || errorName == QByteArrayView(DBUS_ERROR_NOT_SUPPORTED))
        return true;
    // This name is libdbus's catch-all, so only the message text can tell a missing bus address
    // from any other failure.
    if (errorName == QByteArrayView(DBUS_ERROR_FAILED)) {
        const QString text = QString::fromUtf8(message);
        return text.contains(QLatin1String("autolaunch"), Qt::CaseInsensitive)
               || text.contains(QLatin1String("DBUS_SESSION_BUS_ADDRESS"));
    }
    return false;
}

namespace {

// Guards the readers below: once the signature matches exactly, the arguments are known to be
// present and of the right type, so they can be walked without further checks. Variants are the
// exception, as "v" says nothing about their content. A null reply is refused too.
bool isReturn(DBusMessage* reply, const char* signature, QString* error)
{
    if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        fail(error, QStringLiteral("the answer is not a method return"));
        return false;
    }
    if (!dbus_message_has_signature(reply, signature)) {
        fail(error, QStringLiteral("the answer has the signature \"%1\", not \"%2\"")
                        .arg(QString::fromUtf8(dbus_message_get_signature(reply)), QLatin1String(signature)));
        return false;
    }
    return true;
}

// The byte array at `iter` (whose type the signature fixed as "ay"), at most `limit` bytes.
std::optional<QByteArray> bytesAt(DBusMessageIter* iter, qsizetype limit, const char* what, QString* error)
{
    DBusMessageIter items;
    dbus_message_iter_recurse(iter, &items);
    const unsigned char* data = nullptr;
    int count = 0;
    // An empty array has no element type to report, so `data` stays null and `count` 0, and the
    // result is an empty array rather than an error. agree() and openSecret() refuse empty input
    // themselves.
    if (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_BYTE)
        dbus_message_iter_get_fixed_array(&items, &data, &count);
    if (count > limit) {
        fail(error, QStringLiteral("%1 has %2 bytes, more than %3").arg(QLatin1String(what)).arg(count).arg(limit));
        return std::nullopt;
    }
    // Copies the bytes, because `data` points into the message and is valid only as long as that
    // is.
    return QByteArray(reinterpret_cast<const char*>(data), count);
}

QByteArray pathAt(DBusMessageIter* iter)
{
    const char* path = nullptr;
    dbus_message_iter_get_basic(iter, &path);
    return QByteArray(path ? path : "");
}

// The object paths of the array at `iter` ("ao"), at most maxSearchItems.
std::optional<QList<QByteArray>> pathsAt(DBusMessageIter* iter, QString* error)
{
    QList<QByteArray> out;
    DBusMessageIter items;
    dbus_message_iter_recurse(iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_OBJECT_PATH) {
        // One item too many fails the whole search instead of cutting the list short. Exactly
        // maxSearchItems paths still pass.
        if (out.size() >= maxSearchItems) {
            fail(error, QStringLiteral("the search found more than %1 items").arg(maxSearchItems));
            return std::nullopt;
        }
        out.append(pathAt(&items));
        dbus_message_iter_next(&items);
    }
    return out;
}

} // namespace

std::optional<OpenSessionReply> readOpenSession(DBusMessage* reply, QString* error)
{
    if (!isReturn(reply, "vo", error))
        return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init(reply, &args);
    DBusMessageIter variant;
    dbus_message_iter_recurse(&args, &variant);
    // The signature "vo" leaves the variant's content open, so its type has to be checked before
    // bytesAt() may recurse into it. The string is allocated by libdbus and must go back through
    // dbus_free, which accepts null.
    char* inner = dbus_message_iter_get_signature(&variant);
    const bool bytes = inner && qstrcmp(inner, "ay") == 0;
    dbus_free(inner);
    if (!bytes) {
        fail(error, QStringLiteral("the session's output is not a byte array"));
        return std::nullopt;
    }
    OpenSessionReply out;
    auto peer = bytesAt(&variant, groupBytes, "the service's public value", error);
    if (!peer)
        return std::nullopt;
    out.peerPublic = *peer;
    dbus_message_iter_next(&args);
    out.session = pathAt(&args);
    return out;
}

// The first array holds the unlocked items, the second the locked ones; the order alone tells them
// apart. The item limit applies to each array separately.
std::optional<SearchReply> readSearch(DBusMessage* reply, QString* error)
{
    if (!isReturn(reply, "aoao", error))
        return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init(reply, &args);
    auto unlocked = pathsAt(&args, error);
    if (!unlocked)
        return std::nullopt;
    dbus_message_iter_next(&args);
    auto locked = pathsAt(&args, error);
    if (!locked)
        return std::nullopt;
    return SearchReply{*unlocked, *locked};
}

// The struct holds session, parameters, value and content type, in that order; the content type is
// not read. The value is still encrypted and goes to openSecret() together with the parameters.
std::optional<SecretReply> readSecret(DBusMessage* reply, QString* error)
{
    if (!isReturn(reply, "(oayays)", error))
        return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init(reply, &args);
    DBusMessageIter fields;
    dbus_message_iter_recurse(&args, &fields);
    SecretReply out;
    out.session = pathAt(&fields);
    dbus_message_iter_next(&fields);
    // A loose bound that only keeps the copy small; openSecret() insists on exactly 16 bytes.
    auto parameters = bytesAt(&fields, 1024, "the secret's parameters", error);
    if (!parameters)
        return std::nullopt;
    dbus_message_iter_next(&fields);
    // The value is the padded secret: one block more than the largest secret.
    auto value = bytesAt(&fields, maxSecretSize + 16, "the secret", error);
    if (!value)
        return std::nullopt;
    out.parameters = *parameters;
    out.value = *value;
    return out;
}

// Returns the path as sent. That includes "/", which the Secret Service API uses for "no object",
// so a value here does not prove that an object exists.
std::optional<QByteArray> readObjectPath(DBusMessage* reply, QString* error)
{
    if (!isReturn(reply, "o", error))
        return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init(reply, &args);
    return pathAt(&args);
}

std::optional<bool> readBooleanProperty(DBusMessage* reply, QString* error)
{
    if (!isReturn(reply, "v", error))
        return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init(reply, &args);
    DBusMessageIter variant;
    dbus_message_iter_recurse(&args, &variant);
    // The signature "v" admits any content, and reading another type into `value` could write past
    // it, for instance a 64-bit number.
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) {
        fail(error, QStringLiteral("the property is not a boolean"));
        return std::nullopt;
    }
    // libdbus writes a 32-bit dbus_bool_t, so a C++ bool would be too small to receive it.
    dbus_bool_t value = false;
    dbus_message_iter_get_basic(&variant, &value);
    return value != 0;
}

} // namespace larkspan::secretwire
