#pragma once

#include "store/ClipItem.h"
#include "store/HistorySequence.h"
#include "store/StoreIndexes.h"
#include "support/SecureFile.h"

#include <QList>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace larkspan {

class Vault;

// "history.json" read and decoded on a worker thread at start-up, so that reading the file goes on
// while the program claims its name on the bus and looks up the storage key, and decoding while the
// rest of the program is built. The program makes one before its store; the store made over the
// same file with the same vault takes the outcome (takeFor) instead of reading the file itself, and
// the outcome is exactly what reading it then would have given. Main thread only.
class HistoryPreload {
public:
    // What reading and decoding the file gave.
    struct Loaded {
        bool existed = false;
        SecureFile::ReadOutcome outcome = SecureFile::ReadOutcome::Missing;
        // The file was read and is plain while a vault exists: the store seals it at once.
        bool plainWithVault = false;
        // For a file read (plain or opened): its entries, already laid out as the store keeps
        // them (so that a preload does that on its worker too); none when they could not be decoded.
        std::optional<HistorySequence> items;
        // The UTF-8 size of the entries' texts when the reader counted it while decoding.
        std::optional<qint64> textUtf8Bytes;
        // With the entries: the store's indexes over them, built beside the decoding, and whether
        // they stand in the store's order.
        std::optional<StoreIndexes> indexes;
        bool arranged = false;
    };

    // Entries decoded in consecutive runs, with the pieces of the store's indexes over each run.
    struct DecodedRuns {
        // The entries in order, for HistorySequence::assign(): in lists of up to
        // HistorySequence::kMaxChunk / 2 entries (a run's last list may be shorter) when the runs
        // were decoded apart, in one list when the file was decoded whole.
        std::vector<QList<ClipItem>> lists;
        std::vector<StoreIndexes::Piece> pieces; // one per run
        std::optional<qint64> textUtf8Bytes;
    };

    // Starts reading the file at `path` at once; the preload stands for it until taken.
    explicit HistoryPreload(const QString& path);
    // Waits for the worker (a key not yet told is taken as absent).
    ~HistoryPreload();
    HistoryPreload(const HistoryPreload&) = delete;
    HistoryPreload& operator=(const HistoryPreload&) = delete;

    QString path() const { return m_path; }
    // The key is known (null: there is none): opening and decoding go on. Once only; `vault`
    // must outlive the preload.
    void keyKnown(const Vault* vault);
    // For the key's look-up, on any thread, also after the preload has ended: a key found before
    // the program has settled which key it uses. The file is opened with it at once when it comes
    // first; the outcome is kept only when the key then told is the same, else the file is read
    // again with that one when the outcome is taken.
    std::function<void(const QByteArray& key)> earlyKeyReceiver() const;
    // The outcome, waiting for it. Once only.
    Loaded take();

    // For a store: the outcome of the standing preload of `path` when it was told `vault`,
    // else the file read and decoded now, on the calling thread.
    static Loaded takeFor(const QString& path, const Vault* vault);
    static Loaded readNow(const QString& path, const Vault* vault);

    // "history.json"'s bytes decoded as HistoryFile::decode() decodes them, with the same outcome,
    // entries and text size, but a large file of this program's plain form is cut into up to
    // `parts` runs of at least `minPartBytes` bytes that threads of their own decode at once, and
    // that build the pieces of the store's indexes over their entries.
    static std::optional<DecodedRuns> decodeRuns(QByteArrayView json, int parts, qsizetype minPartBytes);
    // What the store takes of decoded runs: their entries laid out as `items` while the pieces are
    // joined into `indexes`, on up to `threads` threads (the caller's one of them).
    static void layOutAndJoin(DecodedRuns&& decoded, int threads, HistorySequence& items, StoreIndexes& indexes,
                              bool& arranged);
    // The same, the runs' entries as one list.
    static std::optional<QList<ClipItem>> decodeInParts(QByteArrayView json, int parts, qsizetype minPartBytes,
                                                        std::optional<qint64>* textUtf8Bytes);

private:
    struct KeyState;
    struct Outcome {
        Loaded loaded;
        bool byEarlyKey = false; // opened with the key found early, not yet compared with the one told
    };

    const Vault* m_vault = nullptr;
    bool m_taken = false;
    QString m_path;
    std::shared_ptr<KeyState> m_key;
    bool m_keyTold = false;
    std::future<Outcome> m_loaded;
    std::thread m_worker;
};

} // namespace larkspan
