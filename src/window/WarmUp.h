#pragma once

#include "base/Clock.h"

#include <QObject>

#include <functional>

namespace larkspan {

// The warm-up after the main content comes on screen: half a second later the word ranking and
// the meaning index catch up with the history. Appearances while one is waiting queue nothing
// more; the work itself is handed to the background by the callbacks. Main thread only.
class WarmUp : public QObject {
    Q_OBJECT

public:
    static constexpr int delayMs = 500;

    // `work` runs on the main thread when the delay is over; it must hand heavy work on.
    WarmUp(Clock& clock, std::function<void()> work, QObject* parent = nullptr);

    void schedule();
    bool isPending() const { return m_pending.isActive(); }
    int runs() const { return m_runs; }

private:
    Clock& m_clock;
    std::function<void()> m_work;
    TimerHandle m_pending;
    int m_runs = 0;
};

} // namespace larkspan
