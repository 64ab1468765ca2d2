/*
 * Delays change notices while a hold is on and gives each waiting one when the hold ends.
 */
#include "window/OffScreenHold.h"

namespace larkspan {

void OffScreenHold::setHolding(bool holding)
{
    if (m_holding == holding)
        return;
    m_holding = holding;
    if (!holding)
        Q_EMIT released();
}

void HeldNotice::attach(OffScreenHold& hold)
{
    m_hold = &hold;
    QObject::connect(&hold, &OffScreenHold::released, m_part, [this] { release(); });
}

void HeldNotice::operator()()
{
    if (m_hold && m_hold->holding()) {
        m_due = true;
        return;
    }
    m_due = false;
    m_notice();
}

void HeldNotice::release()
{
    if (!m_due)
        return;
    // Cleared before the call, so a notice that falls due again while this one runs is kept.
    m_due = false;
    m_notice();
}

} // namespace larkspan
