#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <atomic>

namespace larkspan {

namespace {
// Each thread's traps, innermost first: Xlib calls the handler on the thread whose request failed.
thread_local X11ErrorTrap* g_current = nullptr;
// The handler in place before the first trap (Qt's, or Xlib's own), for errors outside any trap.
std::atomic<XErrorHandler> g_outside = nullptr;

// Whether requests sent on `display` may still bring an error: Xlib has not yet read the server's
// answer to the last one (none comes for most requests that change something).
bool outstanding(Display* display)
{
    return XNextRequest(display) - 1 != XLastKnownRequestProcessed(display);
}
} // namespace

struct X11ErrorTrapAccess {
    static int handle(Display* display, XErrorEvent* event)
    {
        for (X11ErrorTrap* trap = g_current; trap; trap = trap->m_outer) {
            if (trap->m_display == display) {
                trap->m_errors.append(event->error_code);
                return 0;
            }
        }
        if (g_current) {
            g_current->m_errors.append(event->error_code);
            return 0;
        }
        if (const XErrorHandler outside = g_outside.load())
            return outside(display, event);
        return 0; // never fatal
    }
};

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display), m_outer(g_current)
{
    if (m_display && outstanding(m_display))
        XSync(m_display, False); // earlier requests' errors are not ours
    g_current = this;
    // Installed once and kept: traps on other threads come and go meanwhile.
    if (const XErrorHandler previous = XSetErrorHandler(&X11ErrorTrapAccess::handle);
        previous != &X11ErrorTrapAccess::handle)
        g_outside = previous;
}

X11ErrorTrap::~X11ErrorTrap()
{
    sync();
    g_current = m_outer;
}

QList<int> X11ErrorTrap::sync()
{
    // The error of a request that has an answer came with it; others need a round trip.
    if (m_display && outstanding(m_display))
        XSync(m_display, False);
    return m_errors;
}

} // namespace larkspan
