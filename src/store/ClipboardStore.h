#pragma once

#include "platform/Pasteboard.h"
#include "store/CaptureControl.h"
#include "store/ClipItem.h"
#include "store/CompactMultiHash.h"
#include "store/StoreIndexes.h"
#include "store/HistorySequence.h"
#include "base/Clock.h"
#include "base/SerialQueue.h"

#include <QCache>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class EventLog;
class TextRecognizer;
class Vault;

// The one history store: the list of entries, what changes it (insertion with merging, rules,
// limits and expiry; the entry operations; undo of deletions) and its file "history.json".
// Used on the main thread only; history writes run on a serial background queue.
class ClipboardStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QDateTime pausedUntil READ pausedUntilValue NOTIFY pausedUntilChanged)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveFailedChanged)
    Q_PROPERTY(QString loadProblem READ loadProblemText CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)

public:
    // The offer to undo the latest deletions.
    struct UndoNotice {
        QString title;
        int count = 0;
        int lost = 0;
        bool operator==(const UndoNotice&) const = default;
    };

    // Builds the store over `directory`: prepares it and loads "history.json". Never fails;
    // problems with the file are in loadProblem(). The store writes `pasteboard` when an entry is
    // copied back; capture is ClipboardMonitor's. `vault` (may be null) and `settings` (required)
    // must outlive the store. Problems with the files are recorded in `log` (none: not recorded).
    ClipboardStore(const QString& directory, Pasteboard& pasteboard, const Vault* vault, Clock& clock = Clock::system(),
                   AppSettings* settings = nullptr, EventLog* log = nullptr, QObject* parent = nullptr);
    ~ClipboardStore() override;

    // The application folder: $XDG_DATA_HOME/Larkspan (an earlier "Fennwick" folder moves there).

    // --- State --------------------------------------------------------------------------------
    // The history in order (pinned entries first, then the newest). Iterable, indexable by row.
    const HistorySequence& items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    const ClipItem& at(int row) const { return m_items.at(row); }
    // The row of the entry with this id, -1 when the history has none.
    int row(const QUuid& id) const { return int(m_items.row(id)); }
    std::optional<ClipItem> item(const QUuid& id) const;
    // Whether an entry holds this content (a ClipItem::contentKey()), found through the index of
    // contents, not by a pass over the history.
    bool holdsContent(const QString& contentKey) const { return hasKey(contentKey); }
    // True while the list stands in its order: pinned entries first, then the rest newest first
    // (a file loaded out of order stays so until the next change).
    bool isArranged() const { return m_arranged; }
    // How many entries are pinned (they lead the list while it is arranged).
    int pinnedCount() const { return m_indexes.pinnedCount; }
    // Entries other programs may read through the connector: text that is neither a secret, a
    // picture nor files, and not empty. Their counts are kept as the list changes.
    static bool isShareable(const ClipItem& item) { return StoreIndexes::isShareable(item); }
    int shareableCount() const { return m_indexes.shareable; }
    int shareablePinnedCount() const { return m_indexes.shareablePinned; }
    // Those filed in `collection`, its name compared ignoring case.
    int shareableIn(const QString& collection) const { return m_indexes.shareableIn.value(collection.toCaseFolded()); }
    bool saveFailed() const { return m_saveFailed; }
    std::optional<QString> loadProblem() const { return m_loadProblem; }
    std::optional<UndoNotice> undoNotice() const { return m_undoNotice; }
    QString directory() const { return m_directory; }
    QString imagesDirectory() const;
    const Vault* vault() const { return m_vault; }
    Pasteboard& pasteboard() const { return m_pasteboard; }

    // --- Recording (kept by the capture, ClipboardMonitor; passed through here) ----------------
    // The capture that records copies into this store; it must outlive the store or be taken
    // away (none) first. Without one nothing is recorded: recording is not paused, pausing does
    // nothing and no change count has been seen (-1).
    void setCapture(CaptureControl* capture);
    CaptureControl* capture() const { return m_capture; }
    bool isPaused() const;
    // False resumes recording (and forgets a pause's end); true pauses it until resumed.
    void setIsPaused(bool paused);
    std::optional<QDateTime> pausedUntil() const;
    // Pauses recording for `seconds` after `now`; none, or 0 and less: until resumed.
    void pause(std::optional<double> seconds, const QDateTime& now);
    // The change count last seen by the capture or left by the application's own pasteboard
    // write. Every write or clear this program makes goes through writeOwn() or the calls below,
    // which leave it; a part that writes the pasteboard on its own sets it right after.
    qint64 lastChangeCount() const;
    void setLastChangeCount(qint64 count);
    // The one path for this program's own writes and clears of the pasteboard: runs `write` and
    // tells the capture, which takes the change count it left (so the change is never captured as
    // a copy) and drops any pending offer of the last entry again.
    void writeOwn(const std::function<void(Pasteboard&)>& write);
    // Empties the pasteboard; it stays empty (nothing is offered again).
    void clearPasteboard();
    // Puts a text on the pasteboard as its only content, without recording it; a secret (the text
    // of a secret entry) with the markers that ask clipboard tools to keep no copy.
    void putText(const QString& text, bool secret = false);
    // Puts an entry's content on the pasteboard as the only content; false when a picture entry's
    // file cannot be used (the pasteboard is then left as it was). The entry does not move.
    bool writeToPasteboard(const ClipItem& item);
    // Puts an entry's content back on an empty pasteboard, as writeToPasteboard() does, but only
    // while no other program holds it (looked at and written at one moment): false, with nothing
    // written, when one took it in the meantime.
    bool offerAgain(const ClipItem& item);

    // Rich text kept beside a text entry.
    struct RichData {
        QByteArray data;
        QString ext; // "rtf" or "html"
    };

    // A text captured from the pasteboard, with the capture's one verdict on it.
    struct CapturedText {
        QString text;
        std::optional<QString> sourceApp;
        std::optional<QString> sourceBundleID;
        std::optional<RichData> rich;
        bool fromOtherDevice = false;
        std::optional<QString> secretReason; // why it is a secret; none: it is not one
    };

    // --- Pictures (ClipboardStorePictures.cpp) ------------------------------------------------
    // Records a copied picture (PNG or any readable picture data): its sealed file and thumbnail,
    // then an entry through insert(). The new entry's id; none when it was not recorded.
    std::optional<QUuid> addPicture(const QByteArray& data, const std::optional<QString>& sourceApp,
                                    const std::optional<QString>& sourceBundleID);
    // The part of addPicture() that needs nothing of the store, for any thread: the picture
    // checked and decoded (`decoded`, when given, is the picture the data was made from),
    // thumbnailed and hashed. None when it is no picture or too large (`problem` says why when it
    // should be recorded).
    struct PreparedPicture {
        QByteArray data;
        QSize size;
        QByteArray thumbnail; // PNG, longest side kThumbnailSide
        QString hash;
    };
    static std::optional<PreparedPicture> preparePicture(const QByteArray& data, QString* problem,
                                                         const QImage& decoded = {});
    // The rest of addPicture(), on the main thread: the files written and the entry inserted.
    std::optional<QUuid> addPreparedPicture(const PreparedPicture& picture, const std::optional<QString>& sourceApp,
                                            const std::optional<QString>& sourceBundleID);
    // Decodes picture data after checking its declared size against the pixel limit; null when
    // it is no picture or too large (then recorded, or said in `problem`: any thread). Only PNG and
    // BMP are decoded here, by Qt's own readers: every other kind of picture another program copied
    // is decoded by the reader process (PictureDecoder), never in the program.
    QImage decodePicture(const QByteArray& data) const;
    static QImage decodePicture(const QByteArray& data, QString* problem);
    // "png" or "bmp" when the data begins as such a picture (what decodePicture() reads); else null.
    static const char* builtInFormat(const QByteArray& data);
    // Records a problem of preparing a picture (see preparePicture()).
    void recordPictureProblem(const QString& problem) const { record(problem); }
    // The row picture of a picture entry (longest side 96), served from memory after the first read.
    std::optional<QImage> thumbnail(const ClipItem& item);
    // The plain bytes of a picture entry's file; none when it is missing or cannot be opened.
    std::optional<QByteArray> imageData(const ClipItem& item) const;
    // The same, read and opened off the main thread.
    QFuture<std::optional<QByteArray>> imageDataInBackground(const ClipItem& item) const;
    // Seals picture and thumbnail files written in plain before a vault existed.
    void encryptExistingImages();
    static std::optional<QByteArray> thumbnailPNG(const QImage& image, int maxSide);
    // The first 16 bytes of the SHA-256 of the data, in lower-case hexadecimal.
    static QString pictureHash(const QByteArray& data);
    // The labels that hold the term (ignoring case), joined by ", ".
    static std::optional<QString> labelMatch(const std::optional<QStringList>& labels, const QString& term);
    // The first line of picture text holding the term, cut to `width` characters around it.
    static std::optional<QString> pictureMatch(const std::optional<QString>& text, const QString& term, int width);

    static constexpr qint64 kLargestPicture = 40'000'000; // bytes
    // Pictures that declare more pixels than this are not decoded (a small file can declare
    // billions of pixels).
    static constexpr qint64 kPixelLimit = 50'000'000;
    // Pictures whose size only shows while decoding are stopped at the memory this limit needs.
    static constexpr int kDecodeLimitMB = int(kPixelLimit * 4 / (1024 * 1024)) + 1;
    static constexpr int kThumbnailSide = 96;

    // --- Adding (captured texts, texts the application copies, every new entry) --------------
    // add() and insert() give the id of the entry recorded; none when nothing was (a secret
    // skipped, a rule that skips).
    // A captured text, recorded as the capture classified it: a secret goes by the secret setting
    // (kept, kept until it expires, or skipped) and keeps no rich data.
    std::optional<QUuid> add(const CapturedText& copy);
    // A text from elsewhere (an accepted proposal): classified here, knowing its source.
    std::optional<QUuid> add(const QString& text, const std::optional<QString>& sourceApp,
                             const std::optional<QString>& sourceBundleID, const std::optional<RichData>& rich,
                             bool fromOtherDevice);
    // A text the application copies (an action's result, a restored text): put on the pasteboard,
    // with the concealed markers when it looks secret, and recorded by the secret setting.
    void copyText(const QString& text, const std::optional<QString>& sourceApp = std::nullopt);
    std::optional<QUuid> insert(ClipItem item);

    // --- Expiry and retention ----------------------------------------------------------------
    void purgeExpired();
    int purgeOld(const QDateTime& now, std::optional<int> days = std::nullopt);
    // Expiry, and retention when a minute passed since it last ran (the monitor's every poll).
    void sweep(const QDateTime& now);

    // --- Entry operations (act on the entry of the list with the given entry's id) ----------
    // Puts the entry on the pasteboard and moves it to the top of the unpinned entries. False
    // when nothing could be written (a picture whose file is missing or damaged): the pasteboard
    // is then left as it was, the entry still moves, and the event log says why.
    bool copy(const ClipItem& item);
    void deleteItem(const ClipItem& item);
    void clear();
    void togglePin(const ClipItem& item);
    void assign(const ClipItem& item, const std::optional<QString>& collection);
    void setNote(const ClipItem& item, const QString& text);
    void setDeleteTimer(const ClipItem& item, std::optional<double> seconds, const QDateTime& now);
    void renameCollection(const QString& oldName, const QString& newName);
    void deleteCollection(const QString& name);
    void updateText(const ClipItem& item, const QString& text);
    // Files the history entry holding a proposed text under the proposed collection.
    void fileSuggestion(const QString& text, const std::optional<QString>& collection);
    // The names of the collections and of the applications entries were copied from, each once,
    // sorted ignoring case (kept counted as the history changes: no pass over the entries).
    QStringList collections() const;
    QStringList sourceApps() const;

    // --- Entries from outside (import/HistoryImport) -------------------------------------------
    // How imported entries take their places: `byDate` sorts the whole history by date (a
    // backup's entries among the current ones), then arranges; `arranged` appends them and
    // arranges, then keeps the text budget.
    enum class ImportOrder { byDate, arranged };
    // Adds entries as they are: no merging, copy rules or expiry; then the history limit, and
    // one save.
    void addImported(QList<ClipItem> entries, ImportOrder order);
    // Makes `entries` the whole history as they are (no merging, copy rules, limits or expiry),
    // arranges it and saves once. Files named only by the entries it replaces stay on disk.
    void replaceHistory(const QList<ClipItem>& entries);

    // --- Text and labels in pictures (read by PictureReader) -----------------------------------
    // Stores what was read in the picture of the entry with `id` (each part when given); saves
    // when anything changed. An entry that is gone meanwhile is left alone.
    void setPictureText(const QUuid& id, const std::optional<QString>& text, const std::optional<QStringList>& labels);
    // Marks the entry with `id` as one whose reading stopped the reader process (`reason`: how), so
    // that it is never read again; saved. Kept when the picture is copied again, and when its text
    // is forgotten.
    void setReadFailure(const QUuid& id, const QString& reason);
    // Removes every stored picture text and label (saved once).
    void forgetPictureText();
    // Removes the label lists that are empty, keeping the texts, so that those pictures are
    // labelled again (saved once). Whether any was removed.
    bool forgetEmptyPictureLabels();

    // --- Undo of deletions -------------------------------------------------------------------
    int undo();
    void wipeUndo();
    // How long the offer lasts after the latest removal, in seconds (15).
    double undoWindow() const { return m_undoWindow; }
    void setUndoWindow(double seconds) { m_undoWindow = seconds; }
    // Bytes of picture content kept for undo (64,000,000).
    qint64 undoByteLimit() const { return m_undoByteLimit; }
    void setUndoByteLimit(qint64 bytes) { m_undoByteLimit = bytes; }

    // --- Saving ------------------------------------------------------------------------------
    // Changes within this many seconds are written together; 0 (the start value) writes each at
    // once. The application sets 0.35 after launch.
    double saveDelay() const { return m_saveDelay; }
    void setSaveDelay(double seconds) { m_saveDelay = seconds; }
    qint64 writeCount() const { return m_writeCount; }
    // Writes pending changes now and waits for every queued write, this one included.
    void flushSaves();

    // Sizes kept up to date for the limits (exposed for diagnostics and tests).
    qint64 textBytes() const { return m_indexes.textBytes; }

    static constexpr qint64 kTextBudget = 40'000'000;
    static constexpr int kSecretLifetimeSeconds = 120;
    // A failed history write is tried again after this, doubling up to the longest wait.
    static constexpr int kFirstRetryMs = 2'000;
    static constexpr int kLongestRetryMs = 120'000;

Q_SIGNALS:
    // Any change of the history; the row signals below say which rows. Each change is announced
    // before it happens (aboutTo…, the history still as it was) and after (the history changed).
    void itemsChanged();
    // A copy rule starts one of the user's automations with a new entry's text; the store never
    // waits for it (nothing runs when nobody listens).
    void shortcutWanted(const QString& name, const QString& text);
    void aboutToInsert(int row, int count);
    void inserted(int row, int count);
    void aboutToRemove(int row, int count);
    void removed(int row, int count);
    // The entry at row `from` is to stand / now stands at row `to`.
    void aboutToMove(int from, int to);
    void moved(int from, int to);
    // The entry at `row` changed in place (it may also have just moved there).
    void changed(int row);
    // The whole history is replaced or reordered at once.
    void aboutToReset();
    void wasReset();
    void isPausedChanged();
    void pausedUntilChanged();
    void saveFailedChanged();
    void undoNoticeChanged();

private:
    struct UndoEntry {
        ClipItem item;
        QHash<QString, QByteArray> files;
    };
    enum class SaveOutcome { written, failed };

    // ClipboardStoreLoading.cpp
    void prepareAndLoad();
    // The store's indexes over the entries loaded into m_items, built by the history's reader,
    // and in `arranged` whether the entries stand in order; none when nothing was loaded.
    std::optional<StoreIndexes> loadHistory(bool existed, bool* arranged);
    bool setAsideHistory(const QString& reason, bool unlock);
    void refuseSaving(const QString& problem);
    void sweepUnusedFiles();

    // ClipboardStoreItems.cpp: the list and the indexes kept beside it
    // `countText` false leaves the item's text out of the text size (its size is known already).
    void track(const ClipItem& item, bool countText = true);
    void untrack(const ClipItem& item);
    // Rebuilds every index from m_items; `textBytes`, when given, is the UTF-8 size of all their
    // texts, known already (counted by the history reader), and is not counted again.
    void resetIndexes(std::optional<qint64> textBytes = std::nullopt);
    // Takes `indexes`, built over m_items elsewhere (by the history's reader), as its indexes;
    // `arranged` tells whether m_items stands in order.
    void resetIndexes(StoreIndexes&& indexes, bool arranged);
    void setItemAt(qsizetype index, ClipItem item);
    void takeAt(qsizetype index); // removes without touching files
    void remove(qsizetype index); // removes and deletes unused files
    void arrange();
    void placeNew(ClipItem item); // inserts and keeps the list arranged
    void insertArranged(ClipItem item, bool afterEqualDates = false);
    qsizetype arrangedRow(const ClipItem& item, qsizetype skip, bool afterEqualDates) const;
    void insertAt(qsizetype at, ClipItem item);
    void replaceAll(const QList<ClipItem>& items);
    void trimToTextBudget();                  // for imports: keeps the entry at the top
    void trimToTextBudget(const QUuid& keep); // never removes the entry with this id
    qsizetype indexOf(const QUuid& id) const;
    bool hasKey(const QString& key) const;
    QList<qsizetype> rowsWithKey(const QString& key, size_t keyHash) const; // in list order
    void removeRichFileIfUnused(const QString& name);
    void removePictureIfUnused(const QString& hash);
    // Files of the images folder are deleted only once a history that no longer names them is on
    // disk: queued here, handed to the next write, deleted when it succeeded.
    void queueRemoval(const QString& name);
    void cancelRemoval(const QString& name);
    void handOverRemovals(qint64 write);
    void finishRemovals(qint64 write, bool written);
    void publish();

    // ClipboardStoreOperations.cpp
    bool writeEntry(const ClipItem& item, bool whileEmpty);
    bool updateItem(const QUuid& id, const std::function<void(ClipItem&)>& change, bool rearrange);
    void refile(const QString& name, const std::optional<QString>& to);

    // ClipboardStoreAdding.cpp
    std::optional<QString> writeRichFile(const RichData& rich);
    bool applySecretMode(ClipItem& item, const QString& reason);

    // ClipboardStoreSaving.cpp
    void save();
    void writeInBackground();
    void recordOutcome(SaveOutcome outcome, qint64 write);
    void scheduleRetry();
    QString historyPath() const;
    static SaveOutcome writeHistory(const HistorySequence::Snapshot& snapshot, const QString& path, const Vault* vault,
                                    bool blocked);

    // ClipboardStoreImport.cpp
    void removeOldestBeyondLimit(bool publishEach);

    // ClipboardStoreUndo.cpp
    void rememberForUndo(const ClipItem& item, const std::function<bool(const QString&)>& stillUsed);
    void noteUndo(bool cleared);
    void setUndoNotice(std::optional<UndoNotice> notice);

    // ClipboardStoreFiles.cpp: sealed reads and writes of the store's files
    std::optional<QByteArray> readSealed(const QString& path) const;
    static std::optional<QByteArray> readSealedFile(const QString& path, const Vault* vault);
    bool writeSealed(const QByteArray& data, const QString& path) const;
    void record(const QString& event) const;

    QDateTime pausedUntilValue() const;
    QString loadProblemText() const;

    AppSettings& settings() const;

    // Fields
    HistorySequence m_items;
    QPointer<CaptureControl> m_capture;
    bool m_saveFailed = false;
    std::optional<QString> m_loadProblem;
    std::optional<UndoNotice> m_undoNotice;
    Pasteboard& m_pasteboard;
    QString m_directory;
    const Vault* m_vault;
    Clock& m_clock;
    AppSettings* m_settings;
    EventLog* m_log;
    std::optional<QDateTime> m_lastRetentionCheck;              // absent: never checked
    QCache<QString, QImage> m_thumbnailCache{32 * 1024 * 1024}; // cost: bytes

    QList<UndoEntry> m_undoEntries;
    int m_undoLost = 0;
    qint64 m_undoBytes = 0;
    QSet<bool> m_undoKinds;
    TimerHandle m_undoTimer;
    double m_undoWindow = 15;            // seconds
    qint64 m_undoByteLimit = 64'000'000; // bytes

    qint64 m_writeCount = 0;
    double m_saveDelay = 0; // seconds
    TimerHandle m_saveTimer;
    bool m_saveDirty = false;
    bool m_saveBlocked = false;     // the file on disk could not be set aside: never write over it
    bool m_historyNeedsKey = false; // sealed on disk and no key in this run: writes cannot succeed
    bool m_loadedCleanly = false;   // "history.json" was there and decoded: every used file is known
    TimerHandle m_retryTimer;
    int m_retryDelayMs = 0;
    QSet<QString> m_pendingRemovals;                // file names of the images folder
    QMap<qint64, QSet<QString>> m_removalsInFlight; // write number -> names it makes unused
    std::unique_ptr<SerialQueue> m_writeQueue;

    // Indexes over m_items, kept by track()/untrack()
    StoreIndexes m_indexes;
    bool m_arranged = true; // the list is known to be in order
};

} // namespace larkspan
