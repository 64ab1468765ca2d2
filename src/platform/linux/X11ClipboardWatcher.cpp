#include "platform/linux/X11ClipboardWatcher.h"

#include "platform/linux/Logging.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <utility>

namespace larkspan {

namespace {

qsizetype bytesOf(const X11ClipboardWatcher::Change& change)
{
    qsizetype total = 0;
    for (const std::optional<QByteArray>& content : change.copy.contents)
        total += content ? content->size() : 0;
    return total;
}

} // namespace

X11ClipboardNotices::X11ClipboardNotices(const QByteArray& displayName)
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    int eventBase = 0;
    int errorBase = 0;
    if (!m_display || !XFixesQueryExtension(m_display, &eventBase, &errorBase)) {
        if (m_display)
            XCloseDisplay(std::exchange(m_display, nullptr));
        return;
    }
    m_noticeEvent = eventBase + XFixesSelectionNotify;
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(m_display, m_window, m_clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                   | XFixesSelectionClientCloseNotifyMask);
    // Announced from here on: a change made once the constructor returns comes as a notice.
    XSync(m_display, False);
}

X11ClipboardNotices::~X11ClipboardNotices()
{
    if (!m_display)
        return;
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
}

X11ClipboardWatcher::X11ClipboardWatcher(const QByteArray& displayName, Client own, QStringList wanted,
                                         X11ClipboardReader::CopyReader::PicturesWanted pictures, int limitMs,
                                         std::function<void()> arrived, Namer namer)
    : m_notices(displayName), m_own(own), m_wanted(std::move(wanted)), m_pictures(std::move(pictures)),
      m_limitMs(limitMs), m_arrived(std::move(arrived)), m_namer(std::move(namer))
{
    if (!m_notices.isOpen() || ::pipe2(m_stop, O_CLOEXEC) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_thread = std::thread([this] { run(); });
}

X11ClipboardWatcher::~X11ClipboardWatcher()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        while (::write(m_stop[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int fd : {m_stop[0], m_stop[1], m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

std::optional<X11ClipboardWatcher::Change> X11ClipboardWatcher::take(quint64 upTo)
{
    const std::lock_guard lock(m_mutex);
    if (m_waiting.empty() || m_waiting.front().serial > upTo)
        return std::nullopt;
    Change change = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_waitingBytes -= bytesOf(change);
    return change;
}

quint64 X11ClipboardWatcher::newestWaiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting.empty() ? 0 : m_waiting.back().serial;
}

std::shared_ptr<const X11ClipboardWatcher::Change> X11ClipboardWatcher::initial() const
{
    const std::lock_guard lock(m_mutex);
    return m_initial;
}

void X11ClipboardWatcher::setUnreadWhenOffered(const QSet<QString>& types)
{
    const std::lock_guard lock(m_mutex);
    m_unreadWhenOffered = types;
}

bool X11ClipboardWatcher::hasWaiting() const
{
    const std::lock_guard lock(m_mutex);
    return !m_waiting.empty();
}

bool X11ClipboardWatcher::settle(std::chrono::milliseconds limit)
{
    if (!m_thread.joinable())
        return false;
    const quint64 asked = ++m_settleAsked;
    const char wake = 1;
    // A full pipe already holds a wake-up the thread has not seen.
    while (::write(m_wake[1], &wake, 1) < 0 && errno == EINTR) {
    }
    std::unique_lock lock(m_mutex);
    return m_settledChanged.wait_for(lock, limit, [&] { return m_settled >= asked; });
}

void X11ClipboardWatcher::hand(Change change)
{
    {
        const std::lock_guard lock(m_mutex);
        // Of clipboards held by nobody one after the other (a program giving it up and taking it
        // again without end), the newest stands for all.
        if (change.empty && !m_waiting.empty() && m_waiting.back().empty)
            m_waiting.pop_back();
        m_waitingBytes += bytesOf(change);
        m_waiting.push_back(std::move(change));
        while (m_waiting.size() > 1
               && (m_waiting.size() > size_t(kMostWaiting) || m_waitingBytes > kMostWaitingBytes)) {
            m_waitingBytes -= bytesOf(m_waiting.front());
            m_waiting.pop_front();
            ++m_passedOver;
        }
    }
    if (m_arrived)
        m_arrived();
}

void X11ClipboardWatcher::readInitial(X11ClipboardReader::CopyReader& reader)
{
    Display* display = m_notices.display();
    const Window owner = XGetSelectionOwner(display, m_notices.clipboard());
    if (m_own.holds(owner))
        return;
    auto change = std::make_shared<Change>();
    change->owner = owner;
    if (owner == None) {
        change->empty = true;
    } else {
        QSet<QString> unreadWhenOffered;
        {
            const std::lock_guard lock(m_mutex);
            unreadWhenOffered = m_unreadWhenOffered;
        }
        // Never recorded: its picture is not needed.
        change->copy = reader.read(CurrentTime, m_wanted, unreadWhenOffered, {}, m_limitMs, kHurriedLimitMs);
    }
    const std::lock_guard lock(m_mutex);
    // The markers may have been named only while it was being read.
    for (const QString& type : std::as_const(change->copy.types)) {
        if (m_unreadWhenOffered.contains(type)) {
            for (std::optional<QByteArray>& content : change->copy.contents)
                content.reset();
            break;
        }
    }
    m_initial = std::move(change);
}

void X11ClipboardWatcher::run()
{
    Display* display = m_notices.display();
    // A settle() request hurries the read under way.
    X11ClipboardReader::CopyReader reader(display, m_stop[0], m_notices.noticeEvent(), m_wake[0]);
    readInitial(reader);
    quint64 synced = 0; // the newest settle() request the server has been asked about
    for (;;) {
        // Ended while a read waited.
        pollfd stop{m_stop[0], POLLIN, 0};
        if (::poll(&stop, 1, 0) > 0)
            return;
        // A settle() request: a round trip brings every notice the server sent before it.
        if (const quint64 asked = m_settleAsked.load(); asked > synced) {
            drainWake();
            XSync(display, False);
            synced = asked;
        }
        if (!XPending(display)) {
            // Everything announced before the request has been handled.
            settled(synced);
            pollfd fds[3] = {{ConnectionNumber(display), POLLIN, 0}, {m_stop[0], POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(fds, 3, -1);
            if (fds[1].revents & POLLIN)
                return;
            if (fds[2].revents & POLLIN)
                drainWake();
            continue;
        }
        // Everything received so far, every notice sent before the last settle() request among
        // it; of the notices only the newest counts (an older one's owner has already been
        // replaced). The rest are the reader's own events.
        const quint64 covered = synced;
        std::optional<XFixesSelectionNotifyEvent> newest;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != m_notices.noticeEvent())
                continue;
            const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notice.selection != m_notices.clipboard())
                continue;
            if (newest && !m_own.holds(newest->owner)) {
                ++m_passedOver;
                qCDebug(lcCopies) << "a copy was replaced before it could be read";
            }
            if (m_named && (notice.subtype != XFixesSetSelectionOwnerNotify || notice.owner != m_named->first))
                m_named.reset();
            newest = notice;
        }
        if (newest)
            handle(reader, newest->subtype, newest->owner, newest->selection_timestamp);
        // A flood of notices that never lets the queue run dry does not hold up settle().
        settled(covered);
    }
}

void X11ClipboardWatcher::handle(X11ClipboardReader::CopyReader& reader, int subtype, unsigned long owner,
                                 unsigned long time)
{
    Change change;
    change.serial = ++m_serial;
    change.owner = owner;
    change.since = time;
    if (subtype != XFixesSetSelectionOwnerNotify || owner == None) {
        change.empty = true;
        // Given up (taken by nobody) is not gone: its program may take the clipboard again.
        change.ownerGone = subtype != XFixesSetSelectionOwnerNotify;
    } else if (m_own.holds(owner)) {
        return; // this program's own copy
    } else {
        QSet<QString> unreadWhenOffered;
        {
            const std::lock_guard lock(m_mutex);
            unreadWhenOffered = m_unreadWhenOffered;
        }
        // The copy's source is named here, from the window that made it, while its program is
        // still the one that made it (not by the main thread, which would ask the server the
        // moment it comes to the copy and name whoever holds the clipboard by then), and while
        // its owner answers the first requests: the server's answers cost the copy no time.
        std::optional<Pasteboard::CopySource> source;
        const auto name = [&] {
            source.emplace();
            if (!m_named || m_named->first != owner)
                m_named.emplace(owner, m_namer.program(owner));
            source->owner = m_named->second;
            source->front = m_namer.front();
        };
        const bool naming = m_namer.program && m_namer.front;
        change.copy = reader.read(time, m_wanted, unreadWhenOffered, m_pictures, m_limitMs, kHurriedLimitMs,
                                  naming ? std::function<void()>(name) : std::function<void()>());
        // A newer copy was made before its owner answered for this one: that one is read next.
        if (change.copy.replaced) {
            ++m_passedOver;
            qCDebug(lcCopies) << "a copy was replaced before its owner answered";
            return;
        }
        // A copy that is marked, or whose owner did not answer, is never recorded: it has no source.
        const bool marked = std::any_of(change.copy.types.cbegin(), change.copy.types.cend(),
                                        [&](const QString& type) { return unreadWhenOffered.contains(type); });
        if (naming)
            change.source = change.copy.answered && !marked ? source : Pasteboard::CopySource();
    }
    hand(std::move(change));
}

void X11ClipboardWatcher::drainWake()
{
    char drained[64];
    while (::read(m_wake[0], drained, sizeof drained) > 0) {
    }
}

void X11ClipboardWatcher::settled(quint64 request)
{
    const std::lock_guard lock(m_mutex);
    if (m_settled < request) {
        m_settled = request;
        m_settledChanged.notify_all();
    }
}

} // namespace larkspan
