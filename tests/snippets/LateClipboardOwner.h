// Another program's clipboard that answers late, for the expansion tests and the benchmark of how
// long an expansion holds the keyboard: on an X connection of its own it holds the CLIPBOARD with
// one text (UTF8_STRING and text/plain;charset=utf-8) and answers each request `delayMs` after it
// came, or, made with delayMs < 0, only once answer() was called. It brings in Xlib, whose macros
// clash with Qt's headers: include it after them.
#pragma once

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <poll.h>
#include <thread>

namespace larkspan::test {

class LateClipboardOwner {
public:
    LateClipboardOwner(const QByteArray& text, int delayMs)
        : m_display(XOpenDisplay(nullptr)), m_text(text), m_delay(delayMs)
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_offered[0] = m_targets;
        m_offered[1] = XInternAtom(m_display, "UTF8_STRING", False);
        m_offered[2] = XInternAtom(m_display, "text/plain;charset=utf-8", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        m_owning = XGetSelectionOwner(m_display, m_clipboard) == m_window;
        m_thread = std::thread([this] { serve(); });
    }
    ~LateClipboardOwner()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    LateClipboardOwner(const LateClipboardOwner&) = delete;
    LateClipboardOwner& operator=(const LateClipboardOwner&) = delete;

    bool ready() const { return m_display && m_owning; }
    // Requests that came so far (answered or not).
    int asked() const { return m_asked; }
    int answered() const { return m_answered; }
    // Whether it still holds the clipboard (another program took it over when not).
    bool owning() const { return m_owning; }
    // Answers every request waiting and each later one at once.
    void answer() { m_released = true; }

private:
    using Clock = std::chrono::steady_clock;

    void serve()
    {
        std::deque<std::pair<XSelectionRequestEvent, Clock::time_point>> waiting;
        while (!m_stop) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionClear)
                    m_owning = false;
                if (event.type != SelectionRequest)
                    continue;
                ++m_asked;
                waiting.emplace_back(event.xselectionrequest, Clock::now());
            }
            while (!waiting.empty() && due(waiting.front().second)) {
                reply(waiting.front().first);
                waiting.pop_front();
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 2);
        }
    }
    bool due(Clock::time_point came) const
    {
        return m_released || (m_delay >= 0 && Clock::now() - came >= std::chrono::milliseconds(m_delay));
    }
    void reply(const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = request.property;
        reply.time = request.time;
        if (request.target == m_targets) {
            XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_offered), 3);
        } else if (request.target == m_offered[1] || request.target == m_offered[2]) {
            XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_text.constData()), int(m_text.size()));
        } else {
            reply.property = None;
        }
        XSendEvent(m_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
        ++m_answered;
    }

    Display* m_display;
    QByteArray m_text;
    int m_delay;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0;
    Atom m_offered[3] = {};
    std::atomic<bool> m_owning = false;
    std::atomic<bool> m_released = false;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_asked = 0;
    std::atomic<int> m_answered = 0;
    std::thread m_thread;
};

} // namespace larkspan::test
