#pragma once

#include "platform/KeyStore.h"

#include <QString>

namespace larkspan {

// The desktop's Secret Service (gnome-keyring, KWallet's Secret Service, KeePassXC …). A look-up
// speaks D-Bus itself over a private connection of its own (libdbus-1, which Qt's D-Bus module
// loads anyway), in as few round trips as the protocol allows: the transfer session (Diffie-Hellman,
// the secret AES-encrypted on the bus) and the search are sent together, then the secret is read.
// Saving and locking are rare and go through libsecret in an optional module (modules/
// SecretsModule.h). Every call runs under a time limit past which it is given up, and none ever
// unlocks or prompts, except a save into a locked keyring, where the service may prompt. Items are
// searched by their attributes alone (locked items included), so a locked keyring reads as Locked,
// never NotFound.
class SecretServiceKeyStore final : public KeyStore {
public:
    explicit SecretServiceKeyStore(Duration timeLimit = std::chrono::seconds(5));

    QString name() const override;
    Result lookup(const QString& service, const QString& account) override;
    Result store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& secret) override;

    // Locks the default keyring, as the desktop does when it locks (used by tests).
    Result lockDefaultCollection();

private:
    Duration m_timeLimit;
};

} // namespace larkspan
