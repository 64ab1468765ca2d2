// Another program copying, as the tests play it with plain Xlib: a window on a display connection
// of its own that takes CLIPBOARD and answers requests for its content. It brings in Xlib, whose
// macros clash with Qt's headers: include it after them.
#pragma once

#include "common/X11ClientThread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace larkspan::test {

class X11SelectionOwner {
public:
    X11SelectionOwner() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
    }
    ~X11SelectionOwner()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    X11SelectionOwner(const X11SelectionOwner&) = delete;
    X11SelectionOwner& operator=(const X11SelectionOwner&) = delete;

    bool open() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    Window window() const { return m_window; }
    Atom targets() const { return m_targets; }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // Takes CLIPBOARD (a new copy) at `time`.
    void take(Time time = CurrentTime)
    {
        XSetSelectionOwner(m_display, m_clipboard, m_window, time);
        XFlush(m_display);
    }
    // Gives CLIPBOARD to nobody.
    void giveUp()
    {
        XSetSelectionOwner(m_display, m_clipboard, None, CurrentTime);
        XFlush(m_display);
    }
    // Answers `request` with `count` items of `format` bits as `type`; refuses it when `data` is
    // null.
    void answer(const XSelectionRequestEvent& request, Atom type, int format, const void* data, int count)
    {
        XSelectionEvent reply = selectionNotifyFor(request);
        if (data && request.property != None)
            XChangeProperty(m_display, request.requestor, request.property, type, format, PropModeReplace,
                            static_cast<const unsigned char*>(data), count);
        else
            reply.property = None;
        XSendEvent(m_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }
    // Answers a request for TARGETS with these.
    void answerTargets(const XSelectionRequestEvent& request, const std::vector<Atom>& targets)
    {
        answer(request, XA_ATOM, 32, targets.data(), int(targets.size()));
    }

private:
    Display* m_display;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0;
};

} // namespace larkspan::test
