#pragma once

#include "store/ClipItem.h"
#include "store/CompactMultiHash.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace larkspan {

// The counts and look-ups the store keeps beside its entries, so that merging, limits, the text
// budget, file clean-up and expiry cost no scan of the whole history. Kept entry by entry with
// track()/untrack(); at start-up built in pieces on the threads that decode the history's runs
// (Piece), then joined in the file's order (join()), which gives exactly what tracking every entry
// in that order gives.
struct StoreIndexes {
    CompactMultiHash<size_t, QUuid> keyIds; // hash of content key -> ids of the entries with it
    QHash<QString, int> richRefs;           // rich file name -> entries naming it
    QHash<QString, int> imageRefs;          // picture hash -> entries carrying it
    QMap<qint64, int> expiries;             // expiry (ms since epoch) -> entries expiring then
    qint64 textBytes = 0;                   // UTF-8 bytes of every entry's text
    int pinnedCount = 0;
    int shareable = 0;
    int shareablePinned = 0;
    QHash<QString, int> shareableIn; // case-folded collection name -> shareable entries in it
    QHash<QString, int> collections; // collection name -> entries in it
    QHash<QString, int> sourceApps;  // source application's name -> entries copied from it

    // What track() found: the item is the first to name its formatted-text file or picture.
    struct Named {
        bool richFile = false;
        bool picture = false;
    };

    // Entries other programs may read through the connector: text that is neither a secret, a
    // picture nor files, and not empty.
    static bool isShareable(const ClipItem& item)
    {
        return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty();
    }

    // `countText` false leaves the item's text out of textBytes (its size is known already).
    Named track(const ClipItem& item, bool countText = true);
    void untrack(const ClipItem& item);
    void noteExpiry(const std::optional<QDateTime>& expiry, int delta);

    // The store's order: pinned entries first (among themselves in any order), then the rest
    // newest first.
    static bool arrangedBefore(const ClipItem& a, const ClipItem& b)
    {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.pinned)
            return false; // pinned entries keep their order
        return a.date > b.date;
    }

    // Everything but keyIds over a run of entries (in lists one after another), with the pairs
    // keyIds takes from them in order, and whether the run stands in the store's order.
    struct Piece;
    static Piece pieceOf(const std::vector<QList<ClipItem>>& run, bool countText);
    // The pieces of consecutive runs as one, in their order; `textBytes`, when given, stands for
    // the sum of the pieces' (which then counted no text). `inOrder`, when given, is set to whether
    // the runs together stand in the store's order. With a pool, keyIds is filled on up to
    // `threads` threads, the caller's one of them (each thread filling parts of its own).
    static StoreIndexes join(std::vector<Piece>&& pieces, std::optional<qint64> textBytes, bool* inOrder = nullptr,
                             QThreadPool* pool = nullptr, int threads = 0);

    // The same contents, the values of each content key stored in the same places (as tracking
    // the same entries in the same order leaves them).
    bool operator==(const StoreIndexes& other) const;

private:
    void trackRest(const ClipItem& item, bool countText, Named* named);
};

struct StoreIndexes::Piece {
    // In the order of keyIds' parts, each part's pairs in the run's order: part p's are
    // keys[partStart[p], partStart[p + 1]).
    std::vector<std::pair<size_t, QUuid>> keys;
    std::array<quint32, CompactMultiHash<size_t, QUuid>::kParts + 1> partStart{};
    StoreIndexes rest; // keyIds empty
    bool inOrder = true;
    std::optional<ClipItem> first, last; // the run's ends, when it has entries
};

} // namespace larkspan
