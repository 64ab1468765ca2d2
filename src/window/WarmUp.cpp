/*
 * Starts a single-shot delay through the clock; a request made while one is pending leaves its
 * deadline unchanged.
 */
#include "window/WarmUp.h"

namespace larkspan {

WarmUp::WarmUp(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) { }

void WarmUp::schedule()
{
    if (m_pending.isActive())
        return;
    m_pending = m_clock.singleShot(Clock::Duration(delayMs), this, [this] {
        ++m_runs;
        Q_EMIT due();
    });
}

} // namespace larkspan
