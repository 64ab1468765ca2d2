/*
 * Schedules single-shot calls on two clocks, one driven by Qt timers and one moved by hand. The
 * handle and the pending call share one state: whichever of firing and cancelling comes first
 * clears its active flag, and the other then does nothing. The manual clock keeps its calls sorted
 * by due time and sequence, and advancing takes them from the front.
 */
#include "base/Clock.h"

#include <QTimer>

namespace larkspan {

void TimerHandle::cancel()
{
    if (m_state && m_state->active) {
        m_state->active = false;
        if (m_state->cancel)
            m_state->cancel();
        m_state->cancel = nullptr;
    }
}

bool TimerHandle::isActive() const
{
    return m_state && m_state->active;
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

TimerHandle SystemClock::singleShot(Duration delay, QObject* context, std::function<void()> fn)
{
    auto state = std::make_shared<TimerHandle::State>();
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The handle can outlive the timer, which goes with its context; the guarded pointer makes a
    // late cancel do nothing.
    QPointer<QTimer> guard(timer);
    QObject::connect(timer, &QTimer::timeout, timer, [state, timer, fn = std::move(fn)]() {
        if (!state->active)
            return;
        state->active = false;
        state->cancel = nullptr;
        timer->deleteLater();
        fn();
    });
    state->cancel = [guard]() {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    timer->start(int(std::max<qint64>(0, delay.count())));
    return TimerHandle(state);
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) { }

TimerHandle ManualClock::singleShot(Duration delay, QObject* context, std::function<void()> fn)
{
    auto state = std::make_shared<TimerHandle::State>();
    const qint64 due = m_now.toMSecsSinceEpoch() + std::max<qint64>(0, delay.count());
    Pending pending{state, QPointer<QObject>(context), context != nullptr, std::move(fn)};
    m_timers.emplace(std::make_pair(due, m_sequence++), std::move(pending));
    return TimerHandle(state);
}

// Each entry leaves the map before its call, so the call may schedule more. Advancing by 100 ms
// fires a timer due at 30, and one it sets for 50 ms later fires at 80 in the same pass.
void ManualClock::advance(Duration by)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + by.count();
    while (!m_timers.empty()) {
        auto it = m_timers.begin();
        if (it->first.first > target)
            break;
        Pending pending = std::move(it->second);
        const qint64 due = it->first.first;
        m_timers.erase(it);
        if (!pending.state->active)
            continue;
        if (pending.hasContext && !pending.context)
            continue;
        pending.state->active = false;
        // After setNow() has jumped past a due time, the overdue call runs without turning the
        // clock back.
        if (due > m_now.toMSecsSinceEpoch())
            m_now = QDateTime::fromMSecsSinceEpoch(due, m_now.timeZone());
        pending.fn();
    }
    if (target > m_now.toMSecsSinceEpoch())
        m_now = QDateTime::fromMSecsSinceEpoch(target, m_now.timeZone());
}

void ManualClock::setNow(const QDateTime& now)
{
    m_now = now;
}

// Cancelled entries stay in the map until advance() reaches them, so its size would count too
// many.
int ManualClock::pendingTimers() const
{
    int n = 0;
    for (const auto& [key, pending] : m_timers)
        if (pending.state->active && (!pending.hasContext || pending.context))
            ++n;
    return n;
}

} // namespace larkspan
