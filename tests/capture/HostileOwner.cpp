// A clipboard owner of plain Xlib that misbehaves on purpose, for the tests of the real program:
//   larkspan_hostile_owner pictures N MS      lists N picture types (PNG, TIFF, JPEG... first), answers
//                                             that list and nothing else, and takes the clipboard again
//                                             every MS ms; a line "quiet" on its input ends the takes.
//                                             Prints "ASKED <type> <window asking>" for each content
//                                             asked for and "TAKE <n>" for each take after the first
//   larkspan_hostile_owner flicker PER_SECOND takes the clipboard and gives it to nobody PER_SECOND
//                                             times a second, answering nothing
//   larkspan_hostile_owner hold TEXT          copies TEXT; a line "give up" on its input gives the
//                                             clipboard to nobody, and the program stays on
//   larkspan_hostile_owner changing N PREFIX  copies PREFIX-1, then each next text right after it has
//                                             answered the first request for the content of the one
//                                             before (later requests get the newer text, as from a
//                                             program that copied again meanwhile), up to PREFIX-N
//   larkspan_hostile_owner parts FILE TYPE    copies FILE's bytes as TYPE and answers any target but
//                                             TARGETS with them, in parts of 64 KiB when larger (as
//                                             xclip does): a window's transfer goes on at the deletion
//                                             of any property of that window, and the window's further
//                                             requests go unanswered until the transfer has ended. A
//                                             request that comes right after one for TARGETS is
//                                             answered first.
// Prints "READY" once it holds the clipboard, "COPY <n>" for each copy of `changing` and "DONE"
// after its last; runs until it is ended.
#include "common/X11SelectionOwner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The owner's window, with what the modes need beside answering.
class Owner : public larkspan::test::X11SelectionOwner {
public:
    Owner()
    {
        if (open())
            XSelectInput(display(), window(), PropertyChangeMask);
    }

    // The server's time now, later than `after` (by a property change's notice; other events
    // stay queued).
    Time serverTime(Time after)
    {
        const Atom stamp = atom("LARKSPAN_HOSTILE_STAMP");
        for (;;) {
            XChangeProperty(display(), window(), stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
            XEvent event;
            XIfEvent(
                display(), &event,
                [](Display*, XEvent* e, XPointer) -> Bool { return e->type == PropertyNotify ? True : False; },
                nullptr);
            if (event.xproperty.time > after)
                return event.xproperty.time;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits at most `ms` (-1: without end) for a request (true, taken into `request`) or, when
    // `line` is given, for input (false, appended to `line`).
    bool nextRequest(XSelectionRequestEvent& request, int ms, std::string* line = nullptr)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (XPending(display())) {
                XEvent event;
                XNextEvent(display(), &event);
                if (event.type == SelectionRequest) {
                    request = event.xselectionrequest;
                    return true;
                }
            }
            int left = -1;
            if (ms >= 0) {
                left =
                    int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                            .count());
                if (left <= 0)
                    return false;
            }
            pollfd fds[2] = {{ConnectionNumber(display()), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            ::poll(fds, line ? 2 : 1, left);
            if (line && (fds[1].revents & (POLLIN | POLLHUP))) {
                char buffer[256];
                const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (got <= 0) {
                    line = nullptr; // the input ended: no more lines
                    continue;
                }
                line->append(buffer, size_t(got));
                return false;
            }
        }
    }
};

int pictures(Owner& owner, int count, int interval)
{
    const char* known[] = {"image/png",
                           "image/tiff",
                           "image/jpeg",
                           "image/bmp",
                           "image/gif",
                           "image/webp",
                           "image/x-portable-pixmap",
                           "image/x-portable-graymap",
                           "image/x-portable-bitmap",
                           "image/x-xbitmap",
                           "image/x-xpixmap",
                           "image/svg+xml",
                           "image/x-icon",
                           "image/vnd.microsoft.icon",
                           "image/jp2",
                           "image/avif",
                           "image/heif",
                           "image/x-tga"};
    std::vector<Atom> targets{owner.targets()};
    for (int i = 0; i < count; ++i) {
        const std::string made = "image/x-larkspan-" + std::to_string(i);
        targets.push_back(owner.atom(i < int(std::size(known)) ? known[i] : made.c_str()));
    }
    owner.take();
    say("READY");
    bool retaking = true;
    int takes = 0;
    std::string input;
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
    for (;;) {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count());
        XSelectionRequestEvent request;
        if (owner.nextRequest(request, retaking ? std::max(left, 0) : -1, &input)) {
            if (request.target == owner.targets()) {
                owner.answerTargets(request, targets);
            } else if (char* name = XGetAtomName(owner.display(), request.target)) {
                // Content: no answer, ever.
                char requestor[32];
                std::snprintf(requestor, sizeof requestor, " 0x%lx", request.requestor);
                say(std::string("ASKED ") + name + requestor);
                XFree(name);
            }
        }
        if (input.find("quiet") != std::string::npos)
            retaking = false;
        if (retaking && std::chrono::steady_clock::now() >= next) {
            owner.take();
            say("TAKE " + std::to_string(++takes));
            next += std::chrono::milliseconds(interval);
        }
    }
}

int flicker(Owner& owner, int perSecond)
{
    owner.take();
    owner.giveUp();
    say("READY");
    // In steps of a millisecond, each with its share of the takes.
    const int perStep = std::max(1, perSecond / 1000);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < perStep; ++i) {
            owner.take();
            owner.giveUp();
        }
        // Requests pile up unanswered; the events are dropped so that they do not fill memory.
        while (XPending(owner.display())) {
            XEvent event;
            XNextEvent(owner.display(), &event);
        }
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
}

int hold(Owner& owner, const std::string& text)
{
    const Atom utf8 = owner.atom("UTF8_STRING");
    const std::vector<Atom> targets{owner.targets(), utf8, owner.atom("text/plain;charset=utf-8"),
                                    owner.atom("text/plain")};
    owner.take();
    say("READY");
    std::string input;
    bool held = true;
    for (;;) {
        XSelectionRequestEvent request;
        const bool asked = owner.nextRequest(request, -1, &input);
        if (held && input.find("give up") != std::string::npos) {
            owner.giveUp();
            held = false;
            say("GIVEN UP");
        }
        if (!asked)
            continue;
        if (request.target == owner.targets())
            owner.answerTargets(request, targets);
        else if (std::find(targets.begin(), targets.end(), request.target) != targets.end())
            owner.answer(request, utf8, 8, text.data(), int(text.size()));
        else
            owner.answer(request, None, 8, nullptr, 0);
    }
}

int changing(Owner& owner, int copies, const std::string& prefix)
{
    const Atom utf8 = owner.atom("UTF8_STRING");
    const Atom html = owner.atom("text/html");
    const std::vector<Atom> targets{owner.targets(),          utf8,      owner.atom("text/plain;charset=utf-8"),
                                    owner.atom("text/plain"), XA_STRING, html};
    // Each copy is taken at a time of its own: a request naming it asks for that copy's content.
    int copy = 1;
    Time taken = owner.serverTime(0);
    owner.take(taken);
    say("READY");
    say("COPY 1");
    if (copies == 1)
        say("DONE");
    for (;;) {
        XSelectionRequestEvent request;
        if (!owner.nextRequest(request, -1))
            continue;
        if (request.target == owner.targets()) {
            owner.answerTargets(request, targets);
            continue;
        }
        // Whatever copy a request names, it gets the content of the copy made last.
        const std::string text = prefix + "-" + std::to_string(copy);
        if (request.target == html) {
            const std::string marked = "<b>" + text + "</b>";
            owner.answer(request, html, 8, marked.data(), int(marked.size()));
        } else if (std::find(targets.begin(), targets.end(), request.target) != targets.end()) {
            owner.answer(request, request.target == XA_STRING ? XA_STRING : utf8, 8, text.data(), int(text.size()));
        } else {
            owner.answer(request, None, 8, nullptr, 0);
            continue;
        }
        // The first answer with the content of the copy the request names: the next copy at once.
        if (request.time == taken && copy < copies) {
            ++copy;
            taken = owner.serverTime(taken);
            owner.take(taken);
            say("COPY " + std::to_string(copy));
            if (copy == copies)
                say("DONE");
        }
    }
}

int parts(Owner& owner, const std::string& path, const std::string& type)
{
    std::string data;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            data.append(buffer, n);
        std::fclose(file);
    } else {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    constexpr size_t chunk = 64 * 1024;
    const Atom target = owner.atom(type.c_str());
    const Atom incr = owner.atom("INCR");
    struct Transfer {
        Atom property = None;
        size_t at = 0;
    };
    std::map<Window, Transfer> transfers; // by requestor window
    const auto serve = [&](const XSelectionRequestEvent& request) {
        if (transfers.count(request.requestor))
            return; // that window's transfer holds its requests up
        if (request.target == owner.targets()) {
            owner.answerTargets(request, {owner.targets(), target});
            return;
        }
        if (data.size() <= chunk) {
            owner.answer(request, target, 8, data.data(), int(data.size()));
            return;
        }
        XSelectInput(owner.display(), request.requestor, PropertyChangeMask);
        const long size = long(data.size());
        owner.answer(request, incr, 32, &size, 1);
        transfers[request.requestor] = {request.property, 0};
    };
    owner.take();
    say("READY");
    std::vector<XSelectionRequestEvent> later; // TARGETS requests put after the next request
    for (;;) {
        XEvent event;
        if (!later.empty() && !XPending(owner.display())) {
            // Nothing came right after a request for TARGETS within 300 ms: it is answered now.
            pollfd fd{ConnectionNumber(owner.display()), POLLIN, 0};
            if (::poll(&fd, 1, 300) <= 0) {
                for (const XSelectionRequestEvent& request : later)
                    serve(request);
                later.clear();
                continue;
            }
        }
        XNextEvent(owner.display(), &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.target == owner.targets() && later.empty()) {
                later.push_back(request);
                continue;
            }
            serve(request);
            for (const XSelectionRequestEvent& put : later)
                serve(put);
            later.clear();
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            auto it = transfers.find(event.xproperty.window);
            if (it == transfers.end())
                continue;
            // Any property of the window: the next part (an empty one ends the transfer).
            Transfer& transfer = it->second;
            const size_t size = std::min(chunk, data.size() - std::min(transfer.at, data.size()));
            XChangeProperty(owner.display(), it->first, transfer.property, target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data() + transfer.at), int(size));
            XFlush(owner.display());
            transfer.at += size;
            if (size == 0)
                transfers.erase(it);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    Owner owner;
    if (!owner.open()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    if (args.size() == 3 && args[0] == "pictures")
        return pictures(owner, std::atoi(args[1].c_str()), std::atoi(args[2].c_str()));
    if (args.size() == 2 && args[0] == "flicker")
        return flicker(owner, std::atoi(args[1].c_str()));
    if (args.size() == 2 && args[0] == "hold")
        return hold(owner, args[1]);
    if (args.size() == 3 && args[0] == "changing")
        return changing(owner, std::atoi(args[1].c_str()), args[2]);
    if (args.size() == 3 && args[0] == "parts")
        return parts(owner, args[1], args[2]);
    std::fprintf(
        stderr,
        "usage: larkspan_hostile_owner pictures N MS | flicker PER_SECOND | hold TEXT | changing N PREFIX | parts "
        "FILE TYPE\n");
    return 2;
}
