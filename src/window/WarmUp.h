#pragma once

#include "base/Clock.h"

#include <QObject>

namespace larkspan {

// The warm-up after the main content comes on screen: half a second later the word ranking and
// the meaning index catch up with the history. Appearances while one is waiting queue nothing
// more; the work itself is handed to the background by whoever hears `due`. Main thread only.
class WarmUp : public QObject {
    Q_OBJECT

public:
    static constexpr int delayMs = 500;

    explicit WarmUp(Clock& clock, QObject* parent = nullptr);

    void schedule();
    // The content went off screen before the delay was over: nothing is warmed for it.
    void cancel() { m_pending.cancel(); }
    bool isPending() const { return m_pending.isActive(); }
    int runs() const { return m_runs; }

Q_SIGNALS:
    // The delay is over (on the main thread): the work must hand anything heavy on.
    void due();

private:
    Clock& m_clock;
    TimerHandle m_pending;
    int m_runs = 0;
};

} // namespace larkspan
