// A program drawn with plain Xlib, as Tk's are: a top-level window with WM_CLASS ("tkdemo", "Tk")
// and no _NET_WM_PID, and an unmapped window of its own that takes the CLIPBOARD (and answers no
// request for it). Prints the top-level window's id in hex once both are in place, then waits
// until its standard input closes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <poll.h>
#include <unistd.h>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window root = DefaultRootWindow(display);
    const Window top = XCreateSimpleWindow(display, root, 40, 40, 200, 120, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>("tkdemo"), const_cast<char*>("Tk")};
    XSetClassHint(display, top, &hint);
    XStoreName(display, top, "tkdemo");
    XMapWindow(display, top);
    const Window owner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), owner, CurrentTime);
    XSync(display, False);
    std::printf("%lx\n", top);
    std::fflush(stdout);

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                XSelectionEvent refusal{};
                refusal.type = SelectionNotify;
                refusal.requestor = event.xselectionrequest.requestor;
                refusal.selection = event.xselectionrequest.selection;
                refusal.target = event.xselectionrequest.target;
                refusal.property = None;
                refusal.time = event.xselectionrequest.time;
                XSendEvent(display, refusal.requestor, False, 0, reinterpret_cast<XEvent*>(&refusal));
                XFlush(display);
            }
        }
        if (::poll(fds, 2, 1000) < 0)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
