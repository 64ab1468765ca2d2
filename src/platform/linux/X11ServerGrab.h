#pragma once

#include <QtGlobal>

#include <functional>

typedef struct _XDisplay Display;

namespace larkspan {

// The one way this program holds the X server. While the server is held it serves no other client:
// every other program's drawing, input and clipboard waits. A grab that spans a round trip lasts as
// long as this process takes to come back, and a debugger, SIGSTOP, a frozen cgroup or a page-in
// under memory pressure can make that seconds, the whole display frozen meanwhile. Here the grab,
// the requests it guards and the ungrab leave in one write, nothing in between waits for the
// server, and a stop of this process falls before that write or after it: the server is never left
// held. What is to be looked at (the focus, the keys down) is read before. Main thread only.
namespace X11ServerGrab {

// Sends GrabServer, the requests `queue` adds to the connection's output, and UngrabServer, all in
// one write. `queue` may add requests only (no call that waits for a reply or reads events), at most
// room() bytes of them. `after`, when given, runs once the ungrab is queued: the first request it
// makes joins the same write (at most afterBytes), and it may wait for that request's reply, the
// server no longer held. False (nothing sent) when the display is null.
bool send(Display* display, const std::function<void()>& queue, const std::function<void()>& after = {});

// Bytes of requests one send() may queue besides its own: what is left of Xlib's output buffer,
// which it would otherwise write out in the middle of the batch.
int room(Display* display);
constexpr int afterBytes = 32;

// Sizes of the requests the batches are made of (Xproto.h, xtestproto.h).
constexpr int fakeKeyBytes = 36;   // XTestFakeKeyEvent
constexpr int sendEventBytes = 44; // XSendEvent
constexpr int ungrabKeyboardBytes = 8;

// Every grab this process sent so far: how many, how many waited for the server while held (round
// trips; 0 unless a `queue` broke its rule), and how many did not leave in one write.
struct Totals {
    quint64 grabs = 0;
    quint64 roundTrips = 0;
    quint64 splitWrites = 0;
};
Totals totals();

} // namespace X11ServerGrab

} // namespace larkspan
