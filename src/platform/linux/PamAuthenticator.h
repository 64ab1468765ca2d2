#pragma once

#include "platform/Authenticator.h"

#include <QString>

namespace larkspan {

// Checks the login password of the user running this program with PAM, on a worker thread.
//
// Only authentication runs (pam_authenticate; no account, session or credential steps): the
// question is "is this the user", not "may they log in". The user is the one getpwuid(getuid())
// names, never $USER. The conversation answers the first hidden prompt with the password and
// fails any further prompt, since nobody is there to answer it; PAM's informational and error
// messages are handed back for the lock view to show. Our copies of the password (the Password and
// the reply handed to PAM) are overwritten once PAM is done with them, and the password is never
// logged. Failure delays are the PAM stack's own business (pam_faildelay in Debian's "login"):
// none is added here. Whatever goes wrong, the answer is never "passed".
class PamAuthenticator : public Authenticator {
public:
    struct Config {
        QString service;         // empty: serviceFor("/etc/pam.d")
        QString configDirectory; // empty: the system's; else PAM reads its services from here
        // How long a check may take before it counts as unavailable (a PAM module may wait for a
        // device or a network that never answers).
        int answerTimeoutMs = 120'000;
    };

    // The system's services (serviceFor("/etc/pam.d")).
    PamAuthenticator();
    explicit PamAuthenticator(Config config);

    void check(const QString& reason, Password password, QObject* context, std::function<void(Answer)> done) override;

    // The service to ask: "larkspan" when its file is in `pamConfigDirectory`, else "login".
    static QString serviceFor(const QString& pamConfigDirectory);

    // The check itself, on the calling thread (blocks while PAM runs).
    static Answer run(const Config& config, const Password& password);

    // Longest password answered (PAM's own limit for a reply, PAM_MAX_RESP_SIZE, less its NUL).
    static constexpr std::size_t maxPasswordBytes = 511;
    // Messages kept from one check, and characters kept of each.
    static constexpr int maxMessages = 8;
    static constexpr int maxMessageLength = 300;

private:
    Config m_config;
};

} // namespace larkspan
