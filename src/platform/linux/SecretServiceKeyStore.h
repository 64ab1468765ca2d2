#pragma once

#include "platform/KeyStore.h"

#include <QString>

namespace larkspan {

// The desktop's Secret Service (gnome-keyring, KWallet's Secret Service, KeePassXC …) through
// libsecret. Every call is asynchronous on a private main context, under a time limit and with a
// cancellable, so a keyring that prompts can never hang the caller. Items are searched by their
// attributes alone (locked items included), so a locked keyring reads as Locked, never NotFound.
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
