#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace larkspan {

namespace {
X11ErrorTrap* g_current = nullptr;
}

struct X11ErrorTrapAccess {
    static int handle(Display* display, XErrorEvent* event)
    {
        for (X11ErrorTrap* trap = g_current; trap; trap = trap->m_outer) {
            if (trap->m_display == display) {
                trap->m_errors.append(event->error_code);
                return 0;
            }
        }
        if (g_current)
            g_current->m_errors.append(event->error_code);
        return 0; // never fatal
    }
};

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display), m_outer(g_current)
{
    if (m_display)
        XSync(m_display, False); // earlier requests' errors are not ours
    g_current = this;
    m_previous = reinterpret_cast<Handler>(XSetErrorHandler(&X11ErrorTrapAccess::handle));
}

X11ErrorTrap::~X11ErrorTrap()
{
    sync();
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
    g_current = m_outer;
}

QList<int> X11ErrorTrap::sync()
{
    if (m_display)
        XSync(m_display, False);
    return m_errors;
}

} // namespace larkspan
