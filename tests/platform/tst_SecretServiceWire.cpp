// The Secret Service's transfer session and the readers of its answers, without a bus: the key
// agreement, the secret's decryption and padding, and the checks on every reply's shape and size.
#include "platform/linux/SecretServiceWire.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>

using namespace larkspan;
namespace wire = larkspan::secretwire;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typing slip in a test value
// gives different or fewer bytes, not an error.
QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The group's prime plus `delta`, as 128 big-endian bytes.
QByteArray primePlus(int delta)
{
    // With a null argument OpenSSL allocates the number, and this function must free it.
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    // The word functions take unsigned amounts, so a negative delta is negated and subtracted: -1
    // becomes a subtraction of 1, giving p - 1.
    if (delta >= 0)
        BN_add_word(p, static_cast<BN_ULONG>(delta));
    else
        BN_sub_word(p, static_cast<BN_ULONG>(-delta));
    QByteArray out(wire::groupBytes, '\0');
    // Pads with leading zeros to the full width, so the result has the same length whatever the
    // number.
    BN_bn2binpad(p, reinterpret_cast<unsigned char*>(out.data()), int(out.size()));
    BN_free(p);
    return out;
}

// A number below 256 as `size` big-endian bytes: padded(128, 4) is 127 zero bytes and a 4,
// padded(1, 1) is the single byte 1. A size above the group's width gives the group's width.
QByteArray padded(qsizetype size, int value)
{
    QByteArray out(wire::groupBytes, '\0');
    out[wire::groupBytes - 1] = char(value);
    // Cuts from the left, where only leading zeros are, so a size of at least one keeps the
    // number.
    return size < wire::groupBytes ? out.right(size) : out;
}

// AES-128-CBC without padding of its own: the callers pad (well or badly) themselves.
QByteArray encrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& blocks)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Ciphertext is as long as the input here, so `blocks` must be a whole number of 16-byte
    // blocks. The bad paddings in the tests keep to this too, for example 13 letters and 3 padding
    // bytes.
    QByteArray out(blocks.size(), '\0');
    int n = 0;
    int last = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    // Must come before the data. With padding left on, OpenSSL would add a block of its own, which
    // would run past the end of `out` and hide the padding a case wants to test.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(blocks.constData()), int(blocks.size()));
    // Has no bytes left to write, since the input was whole blocks and padding is off.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

QByteArray pkcs7(const QByteArray& plain)
{
    // Padding is 1 to 16 bytes, never none: "abc" gets 13 bytes of value 13, while an empty or a
    // 16-byte input gets a whole block of 16s. The last byte thus tells the reader how much to
    // remove.
    const int pad = 16 - int(plain.size() % 16);
    return plain + QByteArray(pad, char(pad));
}

} // namespace

// A published answer fixes the derivation itself. Two of our own sides agreeing would not show a
// mistake that both make alike.
TEST(SecretServiceWireTest, SessionKeyIsHkdfSha256WithoutSaltOrInfo)
{
    // RFC 5869, test case 3 (zero-length salt and info): the first 16 bytes of its output.
    EXPECT_EQ(wire::sessionKeyFrom(QByteArray(22, '\x0b')).toHex(), "8da4e775a563c18f715f802a063c5a31");
}

TEST(SecretServiceWireTest, BothSidesAgreeOnOneKeyAndAShortPeerValueIsTheSameNumber)
{
    // 2^2 = 4: the public value is the number itself, in 128 bytes.
    const auto two = wire::TransferKeys::fromPrivate(bytes("02"), nullptr);
    // The checks below dereference the result, so a refused private value has to end the test
    // here. It also shows that 2 is accepted, the neighbour of the refused 1.
    ASSERT_TRUE(two);
    EXPECT_EQ(two->publicValue(), padded(128, 4));

    QString error;
    const auto ours = wire::TransferKeys::generate(&error);
    const auto theirs = wire::TransferKeys::generate(&error);
    ASSERT_TRUE(ours && theirs) << error.toStdString();
    // Two generated pairs must differ, otherwise the agreement below would hold trivially.
    EXPECT_NE(ours->publicValue(), theirs->publicValue());
    const auto a = ours->agree(theirs->publicValue(), &error);
    const auto b = theirs->agree(ours->publicValue(), &error);
    ASSERT_TRUE(a && b) << error.toStdString();
    // The agreed value is already the session key at its cipher length, not the 128-byte shared
    // number.
    EXPECT_EQ(a->size(), wire::keyBytes);
    EXPECT_EQ(*a, *b);

    // The service may send its value without leading zero bytes.
    const auto shortForm = ours->agree(bytes("04"), &error);
    // The number 4 arrives once as a single byte and once after 127 zeros. Both must lead to the
    // same key, so the length of the peer's encoding may not influence the derivation.
    const auto longForm = ours->agree(padded(128, 4), &error);
    ASSERT_TRUE(shortForm && longForm);
    EXPECT_EQ(*shortForm, *longForm);
}

TEST(SecretServiceWireTest, PeerValuesOutsideTheGroupAreRefused)
{
    // A fixed private value makes the refusals below depend on the peer's value alone and repeat
    // exactly from run to run.
    const auto ours = wire::TransferKeys::fromPrivate(bytes("0123456789abcdef0123456789abcdef"), nullptr);
    ASSERT_TRUE(ours);
    // The 129-byte row holds the acceptable number 4 behind an extra zero, so it is refused for
    // its length alone. Zero and one give the same shared number for any private value, and p - 1
    // can give only 1 or p - 1. The all-ones row has the right length but is larger than p.
    const struct {
        const char* name;
        QByteArray value;
    } cases[] = {
        {"empty", {}},
        {"129 bytes", QByteArray(1, '\0') + padded(128, 4)},
        {"zero", padded(128, 0)},
        {"one", padded(1, 1)},
        {"p - 1", primePlus(-1)},
        {"p", primePlus(0)},
        {"p + 1", primePlus(1)},
        {"all ones", QByteArray(128, '\xff')},
    };
    // One key pair serves all rows, and each refusal must also leave a reason in a fresh error
    // string.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ours->agree(c.value, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    // Our own private value has the same bounds.
    for (const QByteArray& exponent : {QByteArray(), padded(1, 1), primePlus(-1), QByteArray(129, '\x01')})
        EXPECT_FALSE(wire::TransferKeys::fromPrivate(exponent, nullptr)) << exponent.toHex().toStdString();
}

// Each refused row departs from a good one in a single respect, so a failure points to the check
// concerned.
TEST(SecretServiceWireTest, SecretsOpenOnlyWithTheRightKeyIvLengthAndPadding)
{
    // Key, IV and plaintexts are fixed, which keeps the row with another key repeatable: what it
    // decrypts to, and so whether that ends in valid padding, is the same on every run.
    const QByteArray key = bytes("000102030405060708090a0b0c0d0e0f");
    const QByteArray iv = bytes("f0e0d0c0b0a090807060504030201000");
    const QByteArray largest(wire::maxSecretSize, 's');
    const struct {
        const char* name;
        QByteArray key;
        // The IV, which has to be exactly 16 bytes; 15 and 17 are both refused.
        QByteArray parameters;
        QByteArray value;
        // No value means refused. An empty secret is a value, so the row with nothing but padding
        // must not be mistaken for a failure.
        std::optional<QByteArray> plain;
    } cases[] = {
        {"32-byte key", key, iv, encrypt(key, iv, pkcs7(QByteArray(32, 'k'))), QByteArray(32, 'k')},
        {"empty secret", key, iv, encrypt(key, iv, pkcs7({})), QByteArray()},
        {"one block, a block of padding", key, iv, encrypt(key, iv, pkcs7("0123456789abcdef")), "0123456789abcdef"},
        {"the largest secret", key, iv, encrypt(key, iv, pkcs7(largest)), largest},
        {"one byte too large", key, iv, encrypt(key, iv, pkcs7(largest + "x")), std::nullopt},
        {"no IV", key, {}, encrypt(key, iv, pkcs7("abc")), std::nullopt},
        {"15-byte IV", key, iv.left(15), encrypt(key, iv, pkcs7("abc")), std::nullopt},
        {"17-byte IV", key, iv + "x", encrypt(key, iv, pkcs7("abc")), std::nullopt},
        {"15-byte key", key.left(15), iv, encrypt(key, iv, pkcs7("abc")), std::nullopt},
        {"no value", key, iv, {}, std::nullopt},
        {"part of a block", key, iv, encrypt(key, iv, pkcs7("abc")).left(15), std::nullopt},
        {"a block and a byte", key, iv, encrypt(key, iv, pkcs7("abc")) + "x", std::nullopt},
        {"padding of zero", key, iv, encrypt(key, iv, QByteArray(15, 'a') + '\0'), std::nullopt},
        {"padding of 17", key, iv, encrypt(key, iv, QByteArray(15, 'a') + '\x11'), std::nullopt},
        {"padding bytes that differ", key, iv, encrypt(key, iv, QByteArray(13, 'a') + "\x03\x02\x03"), std::nullopt},
        {"a padding longer than the value", key, iv, encrypt(key, iv, QByteArray(16, '\x20')), std::nullopt},
        {"another key", bytes("0f0e0d0c0b0a09080706050403020100"), iv, encrypt(key, iv, pkcs7("abc")), std::nullopt},
    };
    for (const auto& c : cases) {
        QString error;
        const auto plain = wire::openSecret(c.key, c.parameters, c.value, &error);
        EXPECT_EQ(plain, c.plain) << c.name;
        // The error is set exactly when no secret comes back, so a caller may rely on either sign.
        EXPECT_EQ(error.isEmpty(), c.plain.has_value()) << c.name << ": " << error.toStdString();
    }
}

TEST(SecretServiceWireTest, OnlyErrorsOfNoBusOrNoServiceMeanUnavailable)
{
    using Source = wire::ErrorSource;
    // The same error name can mean different things by source. DBUS_ERROR_NO_SERVER and
    // DBUS_ERROR_NOT_SUPPORTED count as unavailable while connecting, but as failures when they
    // come as an answer.
    const struct {
        Source source;
        const char* name;
        // Decides the case for DBUS_ERROR_FAILED: while connecting, a text about autolaunch means
        // there is no bus and "Something else" does not. In an answer even the word "autolaunch"
        // changes nothing.
        const char* message;
        bool unavailable;
    } cases[] = {
        {Source::answer, DBUS_ERROR_SERVICE_UNKNOWN, "The name is not activatable", true},
        {Source::answer, DBUS_ERROR_NAME_HAS_NO_OWNER, "", true},
        {Source::answer, DBUS_ERROR_SPAWN_EXEC_FAILED, "", true},
        {Source::answer, DBUS_ERROR_SPAWN_CHILD_EXITED, "", true},
        {Source::answer, DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND, "", true},
        {Source::answer, DBUS_ERROR_FILE_NOT_FOUND, "", true},
        // The service refusing the session's algorithm, or anything else it says, is a failure.
        {Source::answer, DBUS_ERROR_NOT_SUPPORTED, "Algorithm not supported", false},
        {Source::answer, DBUS_ERROR_NO_SERVER, "", false},
        {Source::answer, DBUS_ERROR_FAILED, "autolaunch", false},
        {Source::answer, "org.freedesktop.Secret.Error.IsLocked", "", false},
        {Source::answer, DBUS_ERROR_UNKNOWN_METHOD, "", false},
        {Source::connecting, DBUS_ERROR_FILE_NOT_FOUND, "Failed to connect to socket /run/x/bus: No such file", true},
        {Source::connecting, DBUS_ERROR_NO_SERVER, "Failed to connect to socket: Connection refused", true},
        {Source::connecting, DBUS_ERROR_NOT_SUPPORTED, "Unable to autolaunch a dbus-daemon without a $DISPLAY", true},
        {Source::connecting, DBUS_ERROR_SPAWN_EXEC_FAILED, "Failed to execute dbus-launch", true},
        {Source::connecting, DBUS_ERROR_FAILED, "Cannot autolaunch D-Bus without X11 $DISPLAY", true},
        {Source::connecting, DBUS_ERROR_FAILED, "Something else", false},
        {Source::connecting, DBUS_ERROR_ACCESS_DENIED, "", false},
        {Source::connecting, DBUS_ERROR_BAD_ADDRESS, "", false},
        {Source::connecting, DBUS_ERROR_DISCONNECTED, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire::isUnavailable(c.source, c.name, c.message), c.unavailable) << c.name << " " << c.message;
}

namespace {

// Drops the one reference that dbus_message_new() handed out, so a message is freed when its owner
// goes out of scope.
struct MessageFree {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageFree>;

// A method return whose arguments `fill` appends.
Message reply(const std::function<void(DBusMessageIter*)>& fill, int type = DBUS_MESSAGE_TYPE_METHOD_RETURN)
{
    Message m(dbus_message_new(type));
    // An error message is identified by its name, so it gets one before its arguments are added.
    if (type == DBUS_MESSAGE_TYPE_ERROR)
        dbus_message_set_error_name(m.get(), DBUS_ERROR_FAILED);
    DBusMessageIter args;
    // The iterator writes straight into the message. `fill` runs before this function returns,
    // which is why callers may capture their locals by reference.
    dbus_message_iter_init_append(m.get(), &args);
    fill(&args);
    return m;
}

void appendBytes(DBusMessageIter* iter, const QByteArray& data)
{
    DBusMessageIter array;
    // libdbus wants the address of a pointer to the data, so the pointer needs a variable of its
    // own.
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    // The signature is that of one element, "y", not "ay" for the whole array.
    dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "y", &array);
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &p, int(data.size()));
    // Until the array is closed nothing more may be appended to `iter`. Empty data still leaves an
    // array of length zero, not a missing argument.
    dbus_message_iter_close_container(iter, &array);
}

void appendPath(DBusMessageIter* iter, const char* path)
{
    // For strings and paths libdbus takes the address of the char pointer, not the pointer itself.
    // The text has to be a well-formed object path.
    dbus_message_iter_append_basic(iter, DBUS_TYPE_OBJECT_PATH, &path);
}

// Numbers the paths from 1, so a count of 2 ends in /1 and /2. A count of 0 appends an empty list,
// which keeps the second list of a search reply in its place.
void appendPaths(DBusMessageIter* iter, int count)
{
    DBusMessageIter array;
    dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "o", &array);
    for (int i = 0; i < count; ++i) {
        // Has to stay alive until appendPath() has copied the text into the message.
        const QByteArray path = "/org/freedesktop/secrets/collection/login/" + QByteArray::number(i + 1);
        appendPath(&array, path.constData());
    }
    dbus_message_iter_close_container(iter, &array);
}

// `signature` must describe the single value that `fill` appends, such as "ay" when it calls
// appendBytes().
void appendVariant(DBusMessageIter* iter, const char* signature, const std::function<void(DBusMessageIter*)>& fill)
{
    DBusMessageIter variant;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    dbus_message_iter_close_container(iter, &variant);
}

void appendString(DBusMessageIter* iter, const char* text)
{
    dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &text);
}

Message secretReply(const QByteArray& parameters, const QByteArray& value)
{
    return reply([&](DBusMessageIter* args) {
        DBusMessageIter fields;
        // A struct is opened without a signature, since libdbus derives it from the fields. Their
        // order is what readSecret() has to match: session path, parameters, value, content type.
        dbus_message_iter_open_container(args, DBUS_TYPE_STRUCT, nullptr, &fields);
        appendPath(&fields, "/org/freedesktop/secrets/session/s1");
        appendBytes(&fields, parameters);
        appendBytes(&fields, value);
        appendString(&fields, "text/plain");
        dbus_message_iter_close_container(args, &fields);
    });
}

} // namespace

TEST(SecretServiceWireTest, RepliesAreReadOnlyInTheirOwnShapeAndSize)
{
    // Full width, so it should come back byte for byte, leading zeros included.
    const QByteArray peer = padded(128, 9);
    // A good session reply, and each way it can be wrong.
    auto session = [&](const QByteArray& value) {
        return reply([&](DBusMessageIter* args) {
            appendVariant(args, "ay", [&](DBusMessageIter* v) { appendBytes(v, value); });
            appendPath(args, "/org/freedesktop/secrets/session/s1");
        });
    };
    // The temporary message is freed at the end of this statement, so the fields compared below
    // must own their bytes. The null error pointer shows that a caller may decline the reason.
    const auto good = wire::readOpenSession(session(peer).get(), nullptr);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->peerPublic, peer);
    EXPECT_EQ(good->session, "/org/freedesktop/secrets/session/s1");
    QString error;
    EXPECT_FALSE(wire::readOpenSession(session(QByteArray(129, '\1')).get(), &error));
    // The reason names the size received, which tells this refusal apart from one about the
    // reply's shape.
    EXPECT_TRUE(error.contains(QStringLiteral("129"))) << error.toStdString();
    // Right number of arguments, but the variant holds a string where bytes belong.
    const Message plainOutput = reply([](DBusMessageIter* args) {
        appendVariant(args, "s", [](DBusMessageIter* v) { appendString(v, ""); });
        appendPath(args, "/");
    });
    EXPECT_FALSE(wire::readOpenSession(plainOutput.get(), nullptr));
    // One bare path: too little for a session, a search or a secret, yet exactly what
    // readObjectPath() reads further down.
    const Message pathOnly = reply([](DBusMessageIter* args) { appendPath(args, "/"); });
    EXPECT_FALSE(wire::readOpenSession(pathOnly.get(), nullptr));
    // The message type counts as well as the arguments: an error reply must not be read as a
    // session.
    const Message anError = reply([](DBusMessageIter* args) { appendString(args, "no"); }, DBUS_MESSAGE_TYPE_ERROR);
    EXPECT_FALSE(wire::readOpenSession(anError.get(), nullptr));

    // Searches: both lists, up to the bound.
    auto search = [](int unlocked, int locked) {
        return reply([&](DBusMessageIter* args) {
            appendPaths(args, unlocked);
            appendPaths(args, locked);
        });
    };
    const auto found = wire::readSearch(search(2, 1).get(), nullptr);
    ASSERT_TRUE(found);
    // The order of the reply is kept.
    EXPECT_EQ(found->unlocked, (QList<QByteArray>{"/org/freedesktop/secrets/collection/login/1",
                                                  "/org/freedesktop/secrets/collection/login/2"}));
    // The numbering restarts for each list, so the same path stands in both. Only its position in
    // the reply says that an item is locked.
    EXPECT_EQ(found->locked, QList<QByteArray>{"/org/freedesktop/secrets/collection/login/1"});
    EXPECT_TRUE(wire::readSearch(search(int(wire::maxSearchItems), 0).get(), nullptr));
    // The bound holds for each list by itself: one item too many is refused on either side, even
    // when the other list is empty.
    EXPECT_FALSE(wire::readSearch(search(int(wire::maxSearchItems) + 1, 0).get(), nullptr));
    EXPECT_FALSE(wire::readSearch(search(0, int(wire::maxSearchItems) + 1).get(), nullptr));
    EXPECT_FALSE(wire::readSearch(pathOnly.get(), nullptr));

    // Secrets: the value is bounded before it is decrypted.
    const auto secret = wire::readSecret(secretReply("0123456789abcdef", QByteArray(32, 'v')).get(), nullptr);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->parameters, "0123456789abcdef");
    EXPECT_EQ(secret->value, QByteArray(32, 'v'));
    // The 16 extra bytes leave room for the whole block of padding that follows a largest secret
    // filling its last block; 17 is one byte past that. Empty parameters pass here because this
    // reader only checks shape and size, and openSecret() is what refuses a missing IV.
    EXPECT_TRUE(wire::readSecret(secretReply({}, QByteArray(wire::maxSecretSize + 16, 'v')).get(), nullptr));
    EXPECT_FALSE(wire::readSecret(secretReply({}, QByteArray(wire::maxSecretSize + 17, 'v')).get(), nullptr));
    // Parameters have their own limit, wider than the 16 bytes of an IV, so an oversized field is
    // turned away while reading.
    EXPECT_FALSE(wire::readSecret(secretReply(QByteArray(1025, 'p'), {}).get(), nullptr));
    EXPECT_FALSE(wire::readSecret(pathOnly.get(), nullptr));

    // The alias and the Locked property.
    EXPECT_EQ(wire::readObjectPath(pathOnly.get(), nullptr), QByteArray("/"));
    // The first argument is a variant, and the path after it is not searched for.
    EXPECT_FALSE(wire::readObjectPath(plainOutput.get(), nullptr));
    // libdbus reads a boolean through a pointer to its own dbus_bool_t, which is wider than a C++
    // bool, so the value is converted before its address is passed.
    auto property = [](bool value) {
        return reply([&](DBusMessageIter* args) {
            appendVariant(args, "b", [&](DBusMessageIter* v) {
                dbus_bool_t b = value;
                dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &b);
            });
        });
    };
    EXPECT_EQ(wire::readBooleanProperty(property(true).get(), nullptr), true);
    // A property that is false is still an answer. Comparing with false fails when nothing was
    // read, whereas EXPECT_FALSE below asks whether the result is empty.
    EXPECT_EQ(wire::readBooleanProperty(property(false).get(), nullptr), false);
    // The text "1" is not converted to true: a variant of another type is refused.
    const Message stringProperty = reply(
        [](DBusMessageIter* args) { appendVariant(args, "s", [](DBusMessageIter* v) { appendString(v, "1"); }); });
    EXPECT_FALSE(wire::readBooleanProperty(stringProperty.get(), nullptr));
}
