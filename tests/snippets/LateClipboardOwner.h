// Another program's clipboard that answers late, for the expansion tests and the benchmark of how
// long an expansion holds the keyboard: on an X connection of its own it holds the CLIPBOARD with
// one text (UTF8_STRING and text/plain;charset=utf-8) and answers each request `delayMs` after it
// came, or, made with delayMs < 0, only once answer() was called. It brings in Xlib, whose macros
// clash with Qt's headers: include it after them.
#pragma once

#include "common/X11ClientThread.h"

#include <QByteArray>

#include <X11/Xatom.h>

#include <chrono>
#include <deque>

namespace larkspan::test {

class LateClipboardOwner : public X11ClientThread {
public:
    LateClipboardOwner(const QByteArray& text, int delayMs) : m_text(text), m_delay(delayMs)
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
        run([this] { serve(); }, 2);
    }
    ~LateClipboardOwner() override { stop(); }

    bool ready() const { return X11ClientThread::ready() && m_owning; }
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
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionClear)
                m_owning = false;
            if (event.type != SelectionRequest)
                continue;
            ++m_asked;
            m_waiting.emplace_back(event.xselectionrequest, Clock::now());
        }
        while (!m_waiting.empty() && due(m_waiting.front().second)) {
            reply(m_waiting.front().first);
            m_waiting.pop_front();
        }
    }
    bool due(Clock::time_point came) const
    {
        return m_released || (m_delay >= 0 && Clock::now() - came >= std::chrono::milliseconds(m_delay));
    }
    void reply(const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply = selectionNotifyFor(request);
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

    QByteArray m_text;
    int m_delay;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0;
    Atom m_offered[3] = {};
    std::deque<std::pair<XSelectionRequestEvent, Clock::time_point>> m_waiting; // on the thread only
    std::atomic<bool> m_owning = false;
    std::atomic<bool> m_released = false;
    std::atomic<int> m_asked = 0;
    std::atomic<int> m_answered = 0;
};

} // namespace larkspan::test
