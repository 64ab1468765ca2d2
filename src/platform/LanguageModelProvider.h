#pragma once

#include "base/Error.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace larkspan {

// A language model the application may ask (on Linux a model server on this computer). Both calls
// return at once and finish their futures on the calling thread, which must run an event loop
// (the main thread). Failures are larkspan::Error values whose description is the sentence shown
// to the user.
class LanguageModelProvider {
public:
    virtual ~LanguageModelProvider() = default;

    // The longest a provider lets one request run before it gives up on its own: no longer than
    // the application waits for an answer (90 s), so no request outlives that wait.
    static constexpr int kLongestRequestMs = 90'000;
    // The failure of a request that reached that limit; the application shows its own time-out
    // sentence for it.
    class TimedOut : public Error {
    public:
        using Error::Error;
    };

    // Whether the model can answer now: nothing when it can, else the sentence that says why not.
    // Never fails.
    virtual QFuture<std::optional<QString>> unavailableReason() = 0;

    // One request without history or tools and with the server's default generation options: the
    // model's answer to `text` under `instructions`, as the model gave it. Cancelling the future
    // abandons the request; nothing it produces later is delivered.
    virtual QFuture<QString> respond(const QString& instructions, const QString& text) = 0;
};

} // namespace larkspan
