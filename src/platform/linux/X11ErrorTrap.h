#pragma once

#include <QList>

typedef struct _XDisplay Display;

namespace larkspan {

// Catches the X errors of the requests made while it lives, instead of Xlib's default handler
// (which ends the process). The destructor syncs with the server first, so every error of those
// requests has arrived. Main thread only.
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
    using Handler = void*;

    Display* m_display;
    Handler m_previous;
    X11ErrorTrap* m_outer;
    QList<int> m_errors;
};

} // namespace larkspan
