#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace larkspan {

// A store of small secrets (the storage key) kept outside the application folder: the desktop's
// Secret Service, or a stand-alone key file where none answers. Items are found by two attributes,
// `service` and `account`.
class KeyStore {
public:
    // How a look-up or a store ended. Only `NotFound` says for certain that no item exists; every
    // other failure leaves open that an item exists and must never lead to a new key.
    enum class Status {
        Found,       // an item exists and its secret was read (`secret`)
        NotFound,    // the store answered and holds no item, locked or not, under the attributes
        Locked,      // an item (or the collection that would hold it) exists but is locked
        Unavailable, // no such store answers on this machine (no session bus, no Secret Service)
        TimedOut,    // the store did not answer within the time limit (for example a prompt)
        Failed,      // any other error
        Stored,      // a store succeeded
    };

    struct Result {
        Status status = Status::Failed;
        QByteArray secret; // the secret of a found item
        QString message;   // what went wrong, for the event log (never the secret)
    };

    using Duration = std::chrono::milliseconds;

    virtual ~KeyStore() = default;

    // A short name for messages, such as "Secret Service" or "key file".
    virtual QString name() const = 0;

    // Looks for the item without ever prompting the user and without waiting longer than the
    // store's time limit.
    virtual Result lookup(const QString& service, const QString& account) = 0;

    // Adds an item holding `secret`. Never replaces an item that already exists: that is `Failed`.
    virtual Result store(const QString& service, const QString& account, const QString& label,
                         const QByteArray& secret) = 0;
};

QString toString(KeyStore::Status status);

} // namespace larkspan
