#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/X11AppActivation.h"
#include "platform/linux/X11ClipboardReader.h"
#include "platform/linux/X11ClipboardWatcher.h"

#include <QObject>

#include <atomic>
#include <limits>
#include <memory>

class QClipboard;
class QMimeData;

namespace larkspan {

// The X11 CLIPBOARD selection: written through QClipboard, another program's content read over a
// connection of our own (Qt's reading would load every picture-format plug-in to list the types,
// and wait for the other program on the main thread).
// Other programs' copies are read the moment they are made, on a thread of their own
// (X11ClipboardWatcher): their types and their text, file, rich text and HTML content, and the
// picture of a copy that brings neither text nor files. They are handed over one at a time, in
// order, each on a pass of the event loop of its own: the change count moves and the listener is
// called, and until the next pass the pasteboard shows that copy, as it was read. So a main thread
// busy for a while loses none of the copies made meanwhile, and never waits for another program:
// what was not read with a copy is not there. Until the first change, the pasteboard shows what
// was on the clipboard when it was made (read the same way, without its picture).
// Each copy's source (the program that made it, the application in front then) is named on that
// thread too, right after the copy was read (copySource()), so that the main thread asks the
// server nothing for it.
// Whether the clipboard is this program's is asked of the server, not of Qt (which takes a write
// that the server refused for one that holds the clipboard). The change count also moves at once
// on the application's own writes (which are never read as a copy). Without XFixes other
// programs' copies are not seen.
// A notice of a change that a newer one already follows is passed over before Qt handles it, so
// that a program taking the clipboard hundreds of times a second cannot pile up work without end
// on the main thread.
// The clipboard is taken back while empty (writeWhileEmpty) at the time of the change that emptied
// it, which the server refuses once another program took it later; the server is never grabbed.
// Needs a QGuiApplication; used on the main thread only.
class ClipboardPasteboard : public QObject, public Pasteboard {
public:
    // `sources`, when given, names each other program's copy's source on the thread that reads
    // it, and is used by that thread only from then on; without it, copySource() gives none.
    explicit ClipboardPasteboard(QObject* parent = nullptr, std::unique_ptr<X11AppActivation> sources = nullptr);
    ~ClipboardPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    QList<Item> items() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    void clear() override;
    void writeItems(const QList<Item>& items) override;
    bool isEmpty() const override;
    bool ownerLeft() const override;
    bool writeWhileEmpty(const std::function<void(Pasteboard&)>& write) override;
    void setChangeListener(std::function<void()> listener) override;
    void setUnreadWhenOffered(const QSet<QString>& types) override;
    void settle(std::chrono::milliseconds limit) override;
    bool handOverNext() override;
    std::optional<CopySource> copySource() const override;

    // How long the read of another program's copy (its text, files, rich text and picture) waits,
    // at most, for that program.
    static constexpr int kReadLimitMs = 2000;
    // Whether the server says that this program (Qt's connection) holds the clipboard.
    static bool qtHoldsClipboard();

    // Qt's notices of a new CLIPBOARD owner passed over so far, because a newer one was on its way
    // (see ClipboardPasteboard.cpp).
    qint64 supersededNotices() const;
    // Other programs' copies read as they were made (false: they are not seen at all).
    bool readsCopiesAsMade() const { return m_watcher != nullptr; }
    // Copies made so fast one after the other that they were passed over unread (a newer one
    // replaced them first, or too many waited).
    qint64 copiesPassedOver() const;

private:
    class SupersededNotices;

    void noteChange();
    // The next copy the watcher read, handed over on a pass of the event loop of its own.
    void deliverSoon();
    void deliver();
    // Takes the watcher's oldest copy (if it is no newer than the change of serial `upTo`) and shows
    // it, unless this program's own write came after it. Returns whether one was taken and whether
    // it is shown.
    struct Taken {
        bool taken = false;
        bool shown = false;
    };
    Taken takeNext(quint64 upTo = std::numeric_limits<quint64>::max());
    // Another program's copy that the pasteboard shows: the one handed over last, or before any
    // change what was on the clipboard at the start; null while this program's content is shown.
    std::shared_ptr<const X11ClipboardWatcher::Change> shown() const;
    // This program's content, while the server says it holds the clipboard (never another's).
    const QMimeData* ownContent() const;
    // The window Qt holds the clipboard with (found once); None when it cannot be found.
    unsigned long qtSelectionOwner();

    QClipboard* m_clipboard;
    // The copy handed over last, while it is what the pasteboard shows.
    std::shared_ptr<const X11ClipboardWatcher::Change> m_shown;
    bool m_atStart = true;                       // no change since the start: the watcher's first read is shown
    std::unique_ptr<X11AppActivation> m_sources; // the watcher's, until its thread ends
    std::unique_ptr<X11ClipboardWatcher> m_watcher;
    std::atomic<bool> m_deliverySoon = false; // a hand-over is queued or under way
    // After settle(): the hand-overs left end with the change of this serial.
    quint64 m_settledUpTo = std::numeric_limits<quint64>::max();
    qint64 m_changeCount = 0;
    std::function<void()> m_listener;
    std::unique_ptr<SupersededNotices> m_superseded;
    unsigned long m_qtSelectionOwner = 0;
};

} // namespace larkspan
