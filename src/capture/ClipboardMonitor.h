#pragma once

#include "platform/Pasteboard.h"
#include "store/ClipboardAccess.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace larkspan {

class AppSettings;
class PlaceholderMap;
class Workspace;

// Watches the pasteboard for other programs' copies and hands each one to the store: passes over
// copies that carry a marker or come from an ignored application, applies the automatic clean-up
// to texts, reads rich text, pictures and files, and offers the last entry again when the program
// that held the clipboard went away. Each poll also runs the store's expiry and retention.
// Larkspan's own writes and clears go through the store (ClipboardStore::writeOwn), which notes
// the change count they leave, so they are never captured, and tells the monitor to drop any
// pending offer. Used on the main thread only.
class ClipboardMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(larkspan::ClipboardAccess clipboardAccess READ clipboardAccess NOTIFY clipboardAccessChanged)

public:
    // `store`, `pasteboard`, `settings` and `clock` must outlive the monitor. Nothing is polled
    // until start().
    ClipboardMonitor(ClipboardStore& store, Pasteboard& pasteboard, AppSettings& settings,
                     Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ClipboardMonitor() override;

    // Polls every 0.5 s, and at once (from the event loop) when the pasteboard reports a change.
    void start();
    // One tick: expiry, retention, then a capture when the change count moved and recording is
    // not paused.
    void poll();

    // The program holding the clipboard when a copy is captured, else the application in front
    // (its identity and name become the entry's source). None: entries carry no source. Must
    // outlive the monitor.
    void setWorkspace(Workspace* workspace) { m_workspace = workspace; }
    // Safe Paste's placeholders, looked for in each captured text (placeholdersCopied). None: no
    // text holds any. Must outlive the monitor.
    void setPlaceholders(PlaceholderMap* placeholders) { m_placeholders = placeholders; }
    // Asked on every poll; the answer is published as clipboardAccess(). Always `unrestricted` on X11.
    std::function<ClipboardAccess()> accessCheck = [] { return ClipboardAccess::unrestricted; };
    ClipboardAccess clipboardAccess() const { return m_clipboardAccess; }

    // A copy that offers any of these types is passed over (password managers mark their copies so).
    static const QSet<QString>& ignoredPasteboardTypes();
    // The type that marks a copy from another of the user's devices; never offered on X11.
    static const QString& otherDeviceType();
    // The rich form of the text on the pasteboard ("rtf" or "html"), when formatting is kept.
    std::optional<ClipboardStore::RichData> pasteboardRichText() const;
    // The picture on the pasteboard as PNG: PNG data as offered; other picture types converted.
    std::optional<QByteArray> pasteboardPNG() const;
    // The whole pasteboard, item by item, type by type (empty when access is denied).
    using Snapshot = QList<Pasteboard::Item>;
    Snapshot snapshotPasteboard() const;
    // Puts a snapshot back; the restored content is not captured as a new copy.
    void restorePasteboard(const Snapshot& snapshot);

    static constexpr int kLongestCapturedText = 500'000;  // characters
    static constexpr qint64 kLargestRichText = 1'000'000; // bytes
    static constexpr qint64 kLargestTIFF = 120'000'000;   // bytes

Q_SIGNALS:
    void clipboardAccessChanged();
    // A text was captured (not one that looks secret).
    void textCaptured(const QString& text);
    // A captured text holds placeholders of private details that can be restored; `sourceBundleID`
    // is the program that copied it, when known.
    void placeholdersCopied(const QString& text, const std::optional<QString>& sourceBundleID);

private:
    void schedulePoll();
    void capture();
    std::optional<QUuid> captureText(const QString& copied, const QStringList& types,
                                     const std::optional<QString>& sourceApp,
                                     const std::optional<QString>& sourceBundleID);
    void republishAfterOwnerLeft();

    ClipboardStore& m_store;
    Pasteboard& m_pasteboard;
    AppSettings& m_settings;
    Clock& m_clock;
    Workspace* m_workspace = nullptr;
    PlaceholderMap* m_placeholders = nullptr;
    ClipboardAccess m_clipboardAccess = ClipboardAccess::unrestricted;
    TimerHandle m_pollTimer;
    bool m_pollQueued = false;
    bool m_listening = false;           // this monitor listens to the pasteboard's change notices
    std::optional<QUuid> m_republishId; // the entry of the latest capture, when it may be offered again
};

} // namespace larkspan
