#pragma once

#include <QList>

typedef struct _XDisplay Display;

namespace larkspan {

// Catches the X errors of the requests made while it lives, instead of Xlib's default handler
// (which ends the process). The destructor waits for the server first (when a request without an
// answer is still under way), so every error of those requests has arrived. Traps on different
// threads (each with a display connection of its own) catch their own thread's errors.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server and gives the error codes caught so far (BadAccess is 10).
    QList<int> sync();

private:
    friend struct X11ErrorTrapAccess;

    Display* m_display;
    X11ErrorTrap* m_outer;
    QList<int> m_errors;
};

} // namespace larkspan
