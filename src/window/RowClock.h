#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

namespace larkspan {

// The one clock of the rows' relative times: publishes the current time every 5 s, so the texts
// move on while the window stays open without rebuilding the list, and holds the one relative-date
// formatter every row uses. Main thread only.
class RowClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

public:
    static constexpr int tickMs = 5000;

    // A clock over `clock`, ticking from the start.
    explicit RowClock(Clock& clock, QObject* parent = nullptr);
    ~RowClock() override;

    QDateTime now() const { return m_now; }
    // Reads the time afresh (the window opening), without waiting for the next tick.
    void refresh();
    // Stops ticking (nothing shows the rows: the window is closed), or reads the time afresh and
    // ticks again.
    void setTicking(bool on);
    bool isTicking() const { return m_ticking; }

    // "2 minutes ago", "yesterday", "in 3 hours": `date` relative to `reference` in English, with
    // the largest calendar unit that is not zero and the language's named forms where it has them.
    static QString relative(const QDateTime& date, const QDateTime& reference);
    // The same for the date an entry was copied: never in the future (a clock set back, a copy
    // from another device), so a later date reads as now.
    static QString copied(const QDateTime& date, const QDateTime& reference);

Q_SIGNALS:
    void nowChanged();

private:
    void schedule();

    Clock& m_clock;
    QDateTime m_now;
    TimerHandle m_timer;
    bool m_ticking = true;
};

} // namespace larkspan
