#include "platform/linux/X11ServerGrab.h"

#include "platform/linux/Logging.h"

#include <X11/Xlibint.h>

namespace larkspan::X11ServerGrab {

namespace {

Totals g_totals;

qsizetype queued(Display* display)
{
    return display->bufptr - display->buffer;
}

} // namespace

int room(Display* display)
{
    if (!display)
        return 0;
    // The buffer is empty once send() has written what came before; its own two requests and the
    // one after them take the rest.
    return int(display->bufmax - display->buffer) - 2 * sz_xReq - afterBytes;
}

bool send(Display* display, const std::function<void()>& queue, const std::function<void()>& after)
{
    if (!display)
        return false;
    // What was queued before goes first, on its own: the batch then starts an empty buffer.
    XFlush(display);
    const uint64_t readBefore = X_DPY_GET_LAST_REQUEST_READ(display);
    XGrabServer(display);
    const qsizetype grabAt = queued(display);
    queue();
    XUngrabServer(display);
    ++g_totals.grabs;
    // A reply or an event read since the grab was queued means the batch waited for the server.
    if (X_DPY_GET_LAST_REQUEST_READ(display) != readBefore) {
        ++g_totals.roundTrips;
        qCWarning(lcX11) << "a request inside a server grab waited for the server";
    }
    // Xlib writes its buffer out when a request does not fit: then the grab left before the ungrab.
    if (queued(display) <= grabAt) {
        ++g_totals.splitWrites;
        qCWarning(lcX11) << "a server grab did not leave in one write";
    }
    if (after)
        after(); // its first request joins the write; any reply it waits for comes after the ungrab
    else
        XFlush(display);
    return true;
}

Totals totals()
{
    return g_totals;
}

} // namespace larkspan::X11ServerGrab
