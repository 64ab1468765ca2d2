#pragma once

#include "pictures/PictureCopyFacts.h"
#include "platform/Pasteboard.h"
#include "store/CaptureControl.h"
#include "store/ClipboardAccess.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace larkspan {

class AppSettings;
class PictureDecoder;
class PlaceholderMap;
class Workspace;

// Watches the pasteboard for other programs' copies and hands each one to the store: passes over
// copies that carry a marker or come from an ignored application, applies the automatic clean-up
// to texts, reads rich text, pictures and files, and offers the last entry again when the program
// that held the clipboard went away. Each poll also runs the store's expiry and retention.
// It keeps what recording needs: the change count last seen, the pause and its end. The store
// shows them under its own names (ClipboardStore::isPaused, pause, pausedUntil, lastChangeCount)
// and hands every write of Larkspan's own (ClipboardStore::writeOwn) to ownWriteDone(), which
// takes the change count it left, so the write is never captured, and drops any pending offer.
// Each copy is classified once, here: the store records the verdict with the entry.
// Used on the main thread only.
class ClipboardMonitor : public CaptureControl {
    Q_OBJECT
    Q_PROPERTY(larkspan::ClipboardAccess clipboardAccess READ clipboardAccess NOTIFY clipboardAccessChanged)

public:
    // `store`, `pasteboard`, `settings` and `clock` must outlive the monitor, which becomes the
    // store's capture. Whatever is on the pasteboard now is never captured. Nothing is polled
    // until start().
    ClipboardMonitor(ClipboardStore& store, Pasteboard& pasteboard, AppSettings& settings,
                     Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ClipboardMonitor() override;

    // Polls every 0.5 s, and at once (from the event loop) when the pasteboard reports a change.
    void start();
    // One tick: expiry, retention, then, when the change count moved, the end of a pause that is
    // due and a capture unless recording is paused. A change seen while paused is never captured
    // later.
    void poll();
    // At the end of the program, when no later pass of the event loop comes: every copy another
    // program made before the call and that is still on its way is waited for (at most `limit` in
    // all) and polled, one after the other, oldest first.
    void pollToEnd(std::chrono::milliseconds limit);

    // Recording's pause and the change count (see CaptureControl).
    bool isPaused() const override { return m_isPaused; }
    void setIsPaused(bool paused) override;
    std::optional<QDateTime> pausedUntil() const override { return m_pausedUntil; }
    void pause(std::optional<double> seconds, const QDateTime& now) override;
    // Ends a timed pause whose end is at or before `now`.
    void expirePauseIfDue(const QDateTime& now);
    qint64 lastChangeCount() const override { return m_lastChangeCount; }
    void setLastChangeCount(qint64 count) override { m_lastChangeCount = count; }
    void ownWriteDone() override;

    // The program holding the clipboard when a copy is captured, else the application in front
    // (its identity and name become the entry's source), where the pasteboard does not name them
    // with the copy (Pasteboard::copySource). None: such entries carry no source. Must outlive
    // the monitor.
    void setWorkspace(Workspace* workspace) { m_workspace = workspace; }
    // Safe Paste's placeholders, looked for in each captured text (placeholdersCopied). None: no
    // text holds any. Must outlive the monitor.
    void setPlaceholders(PlaceholderMap* placeholders) { m_placeholders = placeholders; }
    // Makes copied pictures other than PNG and BMP into PNG (none: those are not recorded). It
    // must outlive the monitor's work.
    void setPictureDecoder(PictureDecoder* decoder) { m_decoder = decoder; }
    // Asked on every poll; the answer is published as clipboardAccess(). None (the start value):
    // always `unrestricted`, as on X11. Must outlive the monitor.
    void setAccessCheck(const ClipboardAccessCheck* check) { m_accessCheck = check; }
    ClipboardAccess clipboardAccess() const { return m_clipboardAccess; }

    // A copy that offers any of these types is passed over (password managers mark their copies so).
    static const QSet<QString>& ignoredPasteboardTypes();
    // The type that marks a copy from another of the user's devices; never offered on X11.
    static const QString& otherDeviceType();
    // The rich form of the text on the pasteboard ("rtf" or "html"), when formatting is kept.
    std::optional<ClipboardStore::RichData> pasteboardRichText() const;
    // The picture on the pasteboard as PNG: PNG data as offered; other picture types converted
    // (on the calling thread; capture does it on a worker thread).
    std::optional<QByteArray> pasteboardPNG() const;
    // A copied picture is being read on a worker thread; its entry follows when it is done.
    bool isReadingPicture() const { return m_pictureRunning; }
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
    // A text was captured that does not look secret by itself (a text recorded as a secret only
    // because of its source, such as a one-time code from a messenger, is announced too).
    // `entry` is the entry it was recorded as, carrying the verdict; none when a copy rule left
    // it out. A secret the secret setting left out is not announced.
    void textCaptured(const QString& text, const std::optional<QUuid>& entry);
    // A captured text holds placeholders of private details that can be restored; `sourceBundleID`
    // is the program that copied it, when known.
    void placeholdersCopied(const QString& text, const std::optional<QString>& sourceBundleID);
    // isReadingPicture() changed.
    void pictureReadingChanged();
    // A picture was recorded (or merged into the entry of the same picture): what its copy told
    // beyond its pixels (the program that copied it, the sizes shown at the time), for its labels.
    void pictureCopied(const QString& hash, const larkspan::PictureCopyFacts& facts);

private:
    void schedulePoll();
    void capture();
    std::optional<QUuid> captureText(const QString& copied, const QStringList& types,
                                     const std::optional<QString>& sourceApp,
                                     const std::optional<QString>& sourceBundleID);
    void republishAfterOwnerLeft();
    struct PictureOutcome {
        std::optional<ClipboardStore::PreparedPicture> picture;
        QString problem;
        PictureCopyFacts facts;
    };
    // `fromScreenshotTool`: the program that made the copy is a screenshot tool.
    void capturePicture(const std::optional<QString>& sourceApp, const std::optional<QString>& sourceBundleID,
                        bool fromScreenshotTool);
    // The picture data on the pasteboard and its type: PNG, else the first readable picture type.
    std::optional<QPair<QString, QByteArray>> pasteboardPicture() const;
    // Any thread: the picture decoded (converted to PNG when it is of another type, by `decoder`
    // unless it is BMP) and prepared.
    static PictureOutcome preparedPicture(const QString& type, const QByteArray& bytes, PictureDecoder* decoder);
    void setPausedUntil(std::optional<QDateTime> until);

    ClipboardStore& m_store;
    Pasteboard& m_pasteboard;
    AppSettings& m_settings;
    Clock& m_clock;
    Workspace* m_workspace = nullptr;
    PlaceholderMap* m_placeholders = nullptr;
    PictureDecoder* m_decoder = nullptr;
    QPointer<ClipboardStore> m_storeAlive; // the store, until it goes
    const ClipboardAccessCheck* m_accessCheck = nullptr;
    ClipboardAccess m_clipboardAccess = ClipboardAccess::unrestricted;
    qint64 m_lastChangeCount = 0;
    bool m_isPaused = false;
    std::optional<QDateTime> m_pausedUntil;
    TimerHandle m_resumeTask; // ends a timed pause
    TimerHandle m_pollTimer;
    bool m_pollQueued = false;
    bool m_listening = false;           // this monitor listens to the pasteboard's change notices
    std::optional<QUuid> m_republishId; // the entry of the latest capture, when it may be offered again
    quint64 m_captures = 0;             // copies taken so far
    bool m_pictureRunning = false;      // a picture is being read on a worker thread
    struct WaitingPicture {
        quint64 capture = 0;
        std::optional<QString> sourceApp, sourceBundleID;
        bool fromScreenshotTool = false;
    };
    std::optional<WaitingPicture> m_pictureWaiting; // the newest picture copy that came meanwhile
};

} // namespace larkspan
