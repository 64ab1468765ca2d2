// An X client a test plays (another program's clipboard, a lock screen, a window that watches its
// focus), on a display connection of its own, run on a thread of its own. It brings in Xlib, whose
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

} // namespace larkspan::test
