/*
 * Watches the X server for displays going to sleep and emits a lock trigger on the step from awake
 * to asleep. Screen saver events arrive through a socket notifier, while a timer reads the DPMS
 * level; both paths set their own flag and end in evaluate(), which joins the flags and lets
 * m_state find the step. A display that cannot be opened, or that offers neither source, leaves
 * m_display null and the object idle.
 */
#include "platform/linux/X11DisplayTriggers.h"
#include "platform/linux/Logging.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace larkspan {

X11DisplayTriggers::X11DisplayTriggers(const QByteArray& displayName, int pollMs, QObject* parent)
    : LockTriggers(parent)
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display) {
        qCWarning(lcX11) << "display sleep: cannot open the display; sleeping displays do not lock the history";
        return;
    }
    int errorBase = 0;
    if (XScreenSaverQueryExtension(m_display, &m_saverEventBase, &errorBase)) {
        m_saverEvents = true;
        for (int screen = 0; screen < ScreenCount(m_display); ++screen)
            XScreenSaverSelectInput(m_display, RootWindow(m_display, screen), ScreenSaverNotifyMask);
    }
    int dpmsEvent = 0, dpmsError = 0;
    m_dpms = DPMSQueryExtension(m_display, &dpmsEvent, &dpmsError) && DPMSCapable(m_display);
    if (!m_saverEvents && !m_dpms) {
        qCInfo(lcX11) << "display sleep: the display has neither DPMS nor MIT-SCREEN-SAVER";
        XCloseDisplay(m_display);
        m_display = nullptr;
        return;
    }
    XFlush(m_display);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11DisplayTriggers::readEvents);
    if (m_dpms) {
        m_poll.setInterval(pollMs);
        connect(&m_poll, &QTimer::timeout, this, &X11DisplayTriggers::poll);
        m_poll.start();
    }
    poll(); // where things stand now: no trigger for displays that sleep already
}

X11DisplayTriggers::~X11DisplayTriggers()
{
    // The notifier watches the connection's descriptor, so it goes before XCloseDisplay closes
    // that.
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

void X11DisplayTriggers::readEvents()
{
    if (!m_display)
        return;
    // Only the last state of a batch counts: On followed by Off before the queue is empty leaves
    // m_saverOn false and brings no trigger.
    bool changed = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (!m_saverEvents || event.type != m_saverEventBase + ScreenSaverNotify)
            continue;
        const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
        if (notify.state == ScreenSaverOn) {
            m_saverOn = true;
            changed = true;
        } else if (notify.state == ScreenSaverOff) {
            m_saverOn = false;
            changed = true;
        } // ScreenSaverCycle: the saver changes its picture; the displays stay as they are
    }
    if (changed)
        evaluate();
}

void X11DisplayTriggers::poll()
{
    if (!m_display)
        return;
    if (m_dpms) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        // A failed query or disabled DPMS reads as awake: level Standby gives true with enabled
        // set, false without it.
        m_dpmsAsleep = DPMSInfo(m_display, &level, &enabled) && enabled && level != DPMSModeOn;
    }
    if (m_saverEvents) {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (info && XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info))
            m_saverOn = info->state == ScreenSaverOn;
        XFree(info);
    }
    evaluate();
    // Replies read just now may have brought events along into Xlib's queue, where the socket
    // notifier does not see them.
    readEvents();
}

void X11DisplayTriggers::evaluate()
{
    // Joined before the comparison, so a saver that starts and a DPMS Off that follows are one
    // sleep: true, then true again, triggers once.
    if (m_state.update(m_saverOn || m_dpmsAsleep))
        Q_EMIT triggered(Reason::displaysAsleep);
}

} // namespace larkspan
