#pragma once

#include <QByteArray>
#include <QString>

namespace larkspan {

// Saving an item to the desktop's Secret Service and locking its default collection, through
// libsecret (liblarkspan-secrets.so): both are rare (the first run, tests), and libsecret brings
// GIO and more that the program's start-up has no need of; the look-up itself does without it.
// See modules/ModuleEntry.h. Any thread, one call at a time; each call blocks under its time
// limit, never prompts the user except where the service asks for a prompt to store an item, and
// is cancelled when the limit passes.
class SecretsModule {
public:
    enum class Outcome { stored, locked, notFound, unavailable, timedOut, failed };
    struct Answer {
        Outcome outcome = Outcome::failed;
        QString message; // what went wrong, for the log (never the secret)
    };

    // Adds an item (`service` and `account` attributes, `label`) holding `secret` to the default
    // collection. Never replaces an item that exists already: that is `failed`.
    virtual Answer store(const QString& service, const QString& account, const QString& label, const QByteArray& secret,
                         qint64 timeLimitMs) = 0;
    // Locks the default collection: `locked`, or `notFound` when there is none.
    virtual Answer lockDefaultCollection(qint64 timeLimitMs) = 0;

protected:
    ~SecretsModule() = default;
};

} // namespace larkspan

// Answers a larkspan::SecretsModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_secrets_module(int version);
