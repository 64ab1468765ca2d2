#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace larkspan {

// A scheduled single-shot call. Copies share the same timer; cancelling any copy cancels it.
class TimerHandle {
public:
    TimerHandle() = default;
    void cancel();
    bool isActive() const;

private:
    friend class SystemClock;
    friend class ManualClock;
    struct State {
        bool active = true;
        std::function<void()> cancel;
    };
    explicit TimerHandle(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

// The source of time for every service: the current date and single-shot timers. Services take a
// Clock so that tests can move time forward without sleeping.
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;

    // Calls `fn` once after `delay` on the thread of `context`, unless `context` was destroyed or the
    // returned handle was cancelled first. Must be called on the thread of `context`.
    virtual TimerHandle singleShot(Duration delay, QObject* context, std::function<void()> fn) = 0;

    // The process-wide real clock.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    TimerHandle singleShot(Duration delay, QObject* context, std::function<void()> fn) override;
};

// A clock for tests: time stands still until advanced; advancing fires every timer that falls due,
// in order of due time (then of scheduling), with now() set to each timer's due time while it runs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    TimerHandle singleShot(Duration delay, QObject* context, std::function<void()> fn) override;

    void advance(Duration by);
    void advanceSeconds(double seconds) { advance(Duration(qint64(seconds * 1000.0))); }
    void setNow(const QDateTime& now); // moves time without firing timers
    int pendingTimers() const;

private:
    struct Pending {
        std::shared_ptr<TimerHandle::State> state;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> fn;
    };
    QDateTime m_now;
    quint64 m_sequence = 0;
    std::multimap<std::pair<qint64, quint64>, Pending> m_timers; // (due ms since epoch, sequence)
};

} // namespace larkspan
