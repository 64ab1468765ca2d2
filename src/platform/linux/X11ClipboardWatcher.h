#pragma once

#include "platform/linux/X11ClipboardReader.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace larkspan {

// A display connection of its own on which the server announces every change of CLIPBOARD's owner
// (XFixes selection notices), the moment it happens. Not open without a display or XFixes.
class X11ClipboardNotices {
public:
    explicit X11ClipboardNotices(const QByteArray& displayName);
    ~X11ClipboardNotices();
    X11ClipboardNotices(const X11ClipboardNotices&) = delete;
    X11ClipboardNotices& operator=(const X11ClipboardNotices&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    _XDisplay* display() const { return m_display; }
    // The type of a notice's event.
    int noticeEvent() const { return m_noticeEvent; }
    unsigned long clipboard() const { return m_clipboard; }

private:
    _XDisplay* m_display = nullptr;
    int m_noticeEvent = 0;
    unsigned long m_clipboard = 0;
    unsigned long m_window = 0;
};

// Reads every other program's copy to the X11 CLIPBOARD the moment it is made, on a thread and a
// display connection of its own, so that a busy main thread (a window being built, text fields
// asking the server whether they can paste) loses no copy: by the time it comes to one, the program
// that made it may have replaced it. Copies the main thread has not taken yet wait, in order.
// A copy that a newer one replaced before it could be read is passed over (also one whose owner
// had not answered for it yet: its answer may hold the newer copy's content); so are the oldest
// waiting copies when more than kMostWaiting (or kMostWaitingBytes) wait, so that a program taking
// the clipboard hundreds of times a second costs bounded memory and work.
// This program's own copies (windows of the connection `own` names) are not read, nor the content
// of a copy that carries one of the markers setUnreadWhenOffered() names. What is on the clipboard
// when watching begins is read first (its text and files, not its picture), for initial().
class X11ClipboardWatcher {
public:
    struct Change {
        quint64 serial = 0;      // counts every change seen, in the server's order
        bool empty = false;      // nobody holds the clipboard (its owner gave it up or went away)
        bool ownerGone = false;  // empty because the window that held it, or its program, went away
        unsigned long owner = 0; // the window that holds it
        // The server time of the selection's last change of owner, as the notice told it (for a
        // clipboard whose owner went away: the time that owner took it); 0 for what was there when
        // watching began. A take at this time is refused once anyone has taken it since.
        unsigned long since = 0;
        X11ClipboardReader::Copy copy;
        // The program that made the copy and the application in front then, named right after
        // the copy was read (neither for a copy that was not answered or is marked; none without
        // a Namer).
        std::optional<Pasteboard::CopySource> source;
    };
    // Names a copy's source, on the watching thread only: the program behind an owner window, and
    // the application in front now.
    struct Namer {
        std::function<std::optional<RunningApp>(unsigned long owner)> program;
        std::function<std::optional<RunningApp>()> front;
    };
    // The windows of one client: those whose id has `base` under `mask` (the id range the server
    // gave the connection, see xcb_setup_t).
    struct Client {
        quint32 base = 0;
        quint32 mask = 0;
        bool holds(unsigned long window) const { return mask && (quint32(window) & ~mask) == base; }
    };

    static constexpr int kMostWaiting = 256;
    static constexpr qsizetype kMostWaitingBytes = 64 * 1024 * 1024;
    // How long a read under way waits for its owner once settle() hurries it.
    static constexpr int kHurriedLimitMs = 100;

    // Watches CLIPBOARD on `displayName`; for each other program's copy reads its types, the
    // content of `wanted` types and the picture `pictures` asks for (waiting at most `limitMs` for
    // the whole copy, and making no further request once a newer one has been made: see
    // X11ClipboardReader::CopyReader::read), names its source with `namer` (none: not named), then
    // calls `arrived` on the watching thread. isWatching() tells whether it could (a display with
    // XFixes).
    X11ClipboardWatcher(const QByteArray& displayName, Client own, QStringList wanted,
                        X11ClipboardReader::CopyReader::PicturesWanted pictures, int limitMs,
                        std::function<void()> arrived, Namer namer = {});
    ~X11ClipboardWatcher();
    X11ClipboardWatcher(const X11ClipboardWatcher&) = delete;
    X11ClipboardWatcher& operator=(const X11ClipboardWatcher&) = delete;

    bool isWatching() const { return m_thread.joinable(); }
    // Any thread: a copy offering any of these types is not read beyond its types.
    void setUnreadWhenOffered(const QSet<QString>& types);
    // Any thread: the oldest change not taken yet, unless it is newer than the change of serial
    // `upTo`.
    std::optional<Change> take(quint64 upTo = std::numeric_limits<quint64>::max());
    // Any thread: the serial of the newest change not taken yet (0: none waits).
    quint64 newestWaiting() const;
    // Any thread: what was on the clipboard when watching began (another program's copy, or
    // nobody's); null while it is being read, and when this program held the clipboard.
    std::shared_ptr<const Change> initial() const;
    bool hasWaiting() const;
    // Any thread but the watcher's: waits, at most `limit`, until what was on the clipboard when
    // watching began and every change the server had announced when this was called have been
    // read and wait to be taken (or were passed over). A read under way waits for its owner at
    // most kHurriedLimitMs more. False when the limit came first or nothing is watched.
    bool settle(std::chrono::milliseconds limit);
    // Copies passed over so far: replaced before they could be read, or too many waiting.
    qint64 passedOver() const { return m_passedOver.load(); }

private:
    void run();
    void readInitial(X11ClipboardReader::CopyReader& reader);
    // One notice (its XFixes subtype, the new owner and the time of the change), the newest of
    // those received: the change read and handed over (or not, when this program made it or its
    // copy was replaced unread).
    void handle(X11ClipboardReader::CopyReader& reader, int subtype, unsigned long owner, unsigned long time);
    void hand(Change change);
    // Every settle() request up to `request` has been answered.
    void settled(quint64 request);
    // Empties the pipe settle() writes to.
    void drainWake();

    X11ClipboardNotices m_notices;
    int m_stop[2] = {-1, -1}; // a pipe: written to end the thread
    int m_wake[2] = {-1, -1}; // a pipe: written when settle() asks (which hurries a read under way)
    Client m_own;
    QStringList m_wanted;
    X11ClipboardReader::CopyReader::PicturesWanted m_pictures;
    int m_limitMs = 0;
    std::function<void()> m_arrived;
    Namer m_namer;
    // The owner window named last and its program, as long as every notice since told of that
    // window taking the clipboard again: it held the clipboard throughout (had it gone, a notice
    // would have said so), so it is the same program's window still.
    std::optional<std::pair<unsigned long, std::optional<RunningApp>>> m_named;
    mutable std::mutex m_mutex;
    std::deque<Change> m_waiting;
    std::shared_ptr<const Change> m_initial;
    QSet<QString> m_unreadWhenOffered;
    qsizetype m_waitingBytes = 0;
    quint64 m_serial = 0;
    std::atomic<qint64> m_passedOver = 0;
    // settle(): the requests made so far, and the newest one the thread has answered.
    std::atomic<quint64> m_settleAsked = 0;
    quint64 m_settled = 0; // under m_mutex
    std::condition_variable m_settledChanged;
    std::thread m_thread;
};

} // namespace larkspan
