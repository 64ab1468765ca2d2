#pragma once

#include "platform/LockTriggers.h"

#include <QByteArray>
#include <QTimer>

#include <optional>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace larkspan {

// Whether the displays sleep, reading by reading: a trigger is due once per step from awake to
// asleep, never while they stay asleep. The first reading only sets where things stand.
class DisplaySleepState {
public:
    // Takes a reading; true when it is the step to asleep.
    bool update(bool asleep)
    {
        const bool fell = asleep && m_asleep.has_value() && !*m_asleep;
        m_asleep = asleep;
        return fell;
    }
    std::optional<bool> asleep() const { return m_asleep; }

private:
    std::optional<bool> m_asleep;
};

// Lock trigger "the displays went to sleep", from the X server: the DPMS power level (Standby,
// Suspend and Off count as asleep) and the MIT-SCREEN-SAVER extension's notify events (the server's
// own blanking counts; the saver's cycle events do not). The screen saver's events arrive on a
// connection of our own; DPMS tells nothing by itself, so its level is read every `pollMs`, and the
// saver's state too when the server sends no events. Main thread only.
class X11DisplayTriggers : public LockTriggers {
    Q_OBJECT

public:
    explicit X11DisplayTriggers(const QByteArray& displayName = {}, int pollMs = defaultPollMs,
                                QObject* parent = nullptr);
    ~X11DisplayTriggers() override;

    static constexpr int defaultPollMs = 3000;

    // What can be watched on this display.
    bool hasScreenSaverEvents() const { return m_saverEvents; }
    bool hasDpms() const { return m_dpms; }

private:
    void readEvents();
    void poll();
    void evaluate();

    Display* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_poll;
    int m_saverEventBase = 0;
    bool m_saverEvents = false;
    bool m_dpms = false;
    bool m_saverOn = false;
    bool m_dpmsAsleep = false;
    DisplaySleepState m_state;
};

} // namespace larkspan
