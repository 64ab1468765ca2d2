#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/X11ClipboardReader.h"
#include "platform/linux/X11ClipboardWatcher.h"

#include <QObject>

#include <atomic>
#include <memory>

class QClipboard;

namespace larkspan {

// The X11 CLIPBOARD selection: written through QClipboard, another program's content read over a
// connection of our own (Qt's reading would load every picture-format plug-in to list the types).
// Other programs' copies are read the moment they are made, on a thread of their own
// (X11ClipboardWatcher): their types and their text, file, rich text and HTML content. They are
// handed over one at a time, in order, each on a pass of the event loop of its own: the change
// count moves and the listener is called, and until the next pass the pasteboard shows that copy
// (a picture is read when asked for, from whoever holds the clipboard then). So a main thread
// busy for a while loses none of the copies made meanwhile.
// The change count also moves at once on the application's own writes (which are never read as a
// copy). Without XFixes the change count follows Qt's notices and the content is read when asked
// for.
// A notice of a change that a newer one already follows is passed over before Qt handles it, so
// that a program taking the clipboard hundreds of times a second cannot pile up work without end
// on the main thread.
// Needs a QGuiApplication; used on the main thread only.
class ClipboardPasteboard : public QObject, public Pasteboard {
public:
    explicit ClipboardPasteboard(QObject* parent = nullptr);
    ~ClipboardPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    QList<Item> items() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    void clear() override;
    void writeItems(const QList<Item>& items) override;
    bool isEmpty() const override;
    void setChangeListener(std::function<void()> listener) override;
    void setUnreadWhenOffered(const QSet<QString>& types) override;
    void settle(std::chrono::milliseconds limit) override;
    bool handOverNext() override;

    // How long items() waits, at most, for another program to hand over its formats.
    static constexpr int kReadLimitMs = 1000;

    // Qt's notices of a new CLIPBOARD owner passed over so far, because a newer one was on its way
    // (see ClipboardPasteboard.cpp).
    qint64 supersededNotices() const;
    // Other programs' copies read as they were made (false: they are read when asked for).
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
    // Takes the watcher's oldest copy and shows it, unless this program's own write came after it.
    // Returns whether one was taken and whether it is shown.
    struct Taken {
        bool taken = false;
        bool shown = false;
    };
    Taken takeNext();
    // Whether the server says this program holds the clipboard.
    bool holdsClipboard() const;
    // Another program's offer on the X11 display, read over a connection of our own for as long as
    // it holds the clipboard; null when this program holds it or there is no X11 display.
    X11ClipboardReader::Offer* othersOffer() const;

    QClipboard* m_clipboard;
    // The copy handed over last, while it is what the pasteboard shows.
    std::shared_ptr<const X11ClipboardWatcher::Change> m_shown;
    std::unique_ptr<X11ClipboardWatcher> m_watcher;
    std::atomic<bool> m_deliverySoon = false; // a hand-over is queued or under way
    X11ClipboardWatcher::Client m_own;        // this program's windows
    mutable std::unique_ptr<X11ClipboardReader::Offer> m_offer;
    qint64 m_changeCount = 0;
    std::function<void()> m_listener;
    std::unique_ptr<SupersededNotices> m_superseded;
};

} // namespace larkspan
