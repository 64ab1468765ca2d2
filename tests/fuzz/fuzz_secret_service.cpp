// What the Secret Service answers a look-up: the bytes as a D-Bus message (when they are one) go
// through every reader of a reply, and whatever a reader takes goes on as it would in a look-up
// (the service's public value into the key agreement, an encrypted secret into its decryption).
// The bytes themselves are also tried as (IV, encrypted secret) and as the service's public value.
// Nothing read may exceed its bound, and a secret that opens is never larger than allowed.
#include "platform/linux/SecretServiceWire.h"

#include <dbus/dbus.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace larkspan;
namespace wire = larkspan::secretwire;

namespace {

const wire::TransferKeys& ourKeys()
{
    static const auto keys = wire::TransferKeys::fromPrivate(QByteArray(32, '\x5a'), nullptr);
    if (!keys)
        std::abort();
    return *keys;
}

const QByteArray sessionKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

void openAndCheck(const QByteArray& key, QByteArrayView parameters, QByteArrayView value)
{
    QString error;
    const auto plain = wire::openSecret(key, parameters, value, &error);
    if (plain && (plain->size() > wire::maxSecretSize || plain->size() >= value.size() || !error.isEmpty()))
        std::abort();
    if (!plain && error.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(1) << 20))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // As raw pieces: an IV and a value, and a public value.
    openAndCheck(sessionKey, bytes.left(16), bytes.mid(16));
    if (const auto key = ourKeys().agree(bytes.left(wire::groupBytes + 1), nullptr);
        key && key->size() != wire::keyBytes)
        std::abort();

    // As a message.
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(bytes.constData(), int(bytes.size()), &error);
    dbus_error_free(&error);
    if (!message)
        return 0;
    if (const auto session = wire::readOpenSession(message, nullptr)) {
        if (session->peerPublic.size() > wire::groupBytes)
            std::abort();
        if (const auto key = ourKeys().agree(session->peerPublic, nullptr))
            openAndCheck(*key, session->peerPublic.left(16), session->peerPublic.mid(16));
    }
    if (const auto found = wire::readSearch(message, nullptr)) {
        if (found->unlocked.size() > wire::maxSearchItems || found->locked.size() > wire::maxSearchItems)
            std::abort();
    }
    if (const auto secret = wire::readSecret(message, nullptr)) {
        if (secret->value.size() > wire::maxSecretSize + 16)
            std::abort();
        openAndCheck(sessionKey, secret->parameters, secret->value);
    }
    (void)wire::readObjectPath(message, nullptr);
    (void)wire::readBooleanProperty(message, nullptr);
    dbus_message_unref(message);
    return 0;
}
