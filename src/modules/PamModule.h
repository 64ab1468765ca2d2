#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace larkspan {

// The password check through PAM (liblarkspan-pam.so). See modules/ModuleEntry.h. Any thread;
// blocks while PAM runs.
class PamModule {
public:
    struct Check {
        enum class Result {
            notStarted, // pam_start failed
            passed,
            refused, // the wrong password, or more asked than a password
            error,   // the check could not run
        };
        Result result = Result::notStarted;
        QString reason;           // PAM's own words for the outcome
        QStringList messages;     // PAM's informational and error messages, at most maxMessages
        bool extraPrompt = false; // PAM asked for more than the one hidden answer
    };
    // pam_authenticate for `user` with `service`, read from `configDirectory` (empty: the
    // system's). The conversation answers the first hidden prompt with the password (`size` bytes
    // at `password`) and fails any other prompt; each message is trimmed and cut to
    // `maxMessageLength` characters. The module's copies of the password are overwritten.
    virtual Check authenticate(const QByteArray& service, const QByteArray& user, const QByteArray& configDirectory,
                               const char* password, std::size_t size, int maxMessages, int maxMessageLength) = 0;

protected:
    ~PamModule() = default;
};

} // namespace larkspan

// Answers a larkspan::PamModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_pam_module(int version);
