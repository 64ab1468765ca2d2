// An X client a test plays (another program's clipboard, a lock screen, a window that watches its
// focus), on a display connection of its own, run on a thread of its own; and what such clients
// share. It brings in Xlib, whose
// macros clash with Qt's headers: include it after them.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <poll.h>
#include <thread>

namespace larkspan::test {

class X11ClientThread {
public:
    X11ClientThread(const X11ClientThread&) = delete;
    X11ClientThread& operator=(const X11ClientThread&) = delete;
    bool ready() const { return m_display != nullptr; }

protected:
    X11ClientThread() : m_display(XOpenDisplay(nullptr)) { }
    // The connection closes (and its windows go) once the thread has ended.
    virtual ~X11ClientThread()
    {
        stop();
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Runs `step` on the thread again and again until stop(), each time after the connection had
    // events or `pauseMs` passed.
    void run(std::function<void()> step, int pauseMs)
    {
        if (!m_display)
            return;
        m_thread = std::thread([this, step = std::move(step), pauseMs] {
            while (!m_stop) {
                step();
                pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
                ::poll(&fd, 1, pauseMs);
            }
        });
    }
    // Ends the thread; a subclass calls it first in its destructor, before its own members go.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    Display* const m_display;

private:
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
};

// The answer to a selection request, telling the requestor that the data is in the property it
// named (set `property` to None to refuse).
inline XSelectionEvent selectionNotifyFor(const XSelectionRequestEvent& request)
{
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    notify.time = request.time;
    return notify;
}

// A window of the client's own over (x, y, width, height) that the window manager leaves alone,
// as a menu's, a lock screen's or an input method's are, mapped and listening for `events`.
inline Window overrideRedirectWindow(Display* display, int x, int y, unsigned width, unsigned height, long events)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XSelectInput(display, window, events);
    XMapRaised(display, window);
    return window;
}

} // namespace larkspan::test
