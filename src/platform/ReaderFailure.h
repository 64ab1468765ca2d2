#pragma once

#include "base/Error.h"

namespace larkspan {

// Why a reading of outside bytes done in a process of its own (the program's reader process) gave
// no answer. The platform's readers of pictures and documents may throw it.
class ReaderFailure : public Error {
public:
    enum class Kind {
        crashed,     // the process died on it (a signal, an abort, a malformed answer)
        timedOut,    // it ran past its time (killed at the deadline, or past its processor time)
        memory,      // it needed more memory than the process may have
        unavailable, // no reader process could be started
        busy,        // the process was busy with other requests until the deadline
    };
    explicit ReaderFailure(Kind kind) : Error(sentence(kind)), m_kind(kind) { }
    Kind kind() const { return m_kind; }
    // The reading itself failed in a way that would only fail again (crashed, timedOut, memory):
    // what was read is marked and never read again.
    bool isFinal() const { return m_kind == Kind::crashed || m_kind == Kind::timedOut || m_kind == Kind::memory; }
    // How an entry records a final failure: "crashed", "timedOut", "memory" (empty otherwise).
    QString reason() const
    {
        switch (m_kind) {
        case Kind::crashed: return QStringLiteral("crashed");
        case Kind::timedOut: return QStringLiteral("timedOut");
        case Kind::memory: return QStringLiteral("memory");
        case Kind::unavailable:
        case Kind::busy: break;
        }
        return {};
    }

private:
    static QString sentence(Kind kind)
    {
        switch (kind) {
        case Kind::crashed: return QStringLiteral("The reader stopped while reading it.");
        case Kind::timedOut: return QStringLiteral("Reading it took too long.");
        case Kind::memory: return QStringLiteral("Reading it needed more memory than the reader may use.");
        case Kind::unavailable:
            return QStringLiteral(
                "Reading pictures and documents is not available (larkspan-reader could not be started).");
        case Kind::busy: return QStringLiteral("The reader is busy. Try again in a moment.");
        }
        return {};
    }

    Kind m_kind;
};

} // namespace larkspan
