#include "window/WarmUp.h"

namespace larkspan {

WarmUp::WarmUp(Clock& clock, std::function<void()> work, QObject* parent)
    : QObject(parent), m_clock(clock), m_work(std::move(work))
{ }

void WarmUp::schedule()
{
    if (m_pending.isActive())
        return;
    m_pending = m_clock.singleShot(Clock::Duration(delayMs), this, [this] {
        ++m_runs;
        if (m_work)
            m_work();
    });
}

} // namespace larkspan
