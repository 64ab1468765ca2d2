/*
 * Keeps running totals and look-ups in step with the store's entries. Single changes go through
 * track() and untrack(), which mirror each other field by field. Bulk loading calls pieceOf() for
 * consecutive runs, then join() adds the pieces up and fills keyIds one part at a time. Both ways
 * count through trackRest(), so a new counter belongs there, in untrack(), in join() and in
 * operator==. Tables drop a key when its count reaches zero, which the first-use test and the
 * comparison rely on.
 */
#include "store/StoreIndexes.h"

#include "store/StoreKeys.h"

#include "base/ParallelFor.h"

#include <array>

namespace larkspan {

StoreIndexes::Named StoreIndexes::track(const ClipItem& item, bool countText)
{
    // Kept apart from trackRest() because pieceOf() collects these pairs in a list and leaves the
    // inserting to join().
    keyIds.insert(StoreKeys::contentHash(item), item.id);
    Named named;
    trackRest(item, countText, &named);
    return named;
}

void StoreIndexes::trackRest(const ClipItem& item, bool countText, Named* named)
{
    // operator[] starts a missing key at 0, so a result of 1 means no tracked entry named this
    // file before. `named` is only ever set to true here, and must not be null.
    if (item.richFile() && ++richRefs[*item.richFile()] == 1)
        named->richFile = true;
    if (item.imageHash() && ++imageRefs[*item.imageHash()] == 1)
        named->picture = true;
    noteExpiry(item.expiresAt(), 1);
    if (countText)
        textBytes += item.text.utf8Size();
    if (item.pinned)
        ++pinnedCount;
    if (item.collection())
        ++collections[*item.collection()];
    if (item.sourceApp())
        ++sourceApps[*item.sourceApp()];
    if (isShareable(item)) {
        ++shareable;
        shareablePinned += item.pinned ? 1 : 0;
        // Folded, so "Work" and "work" share one count here but have separate ones in
        // `collections`.
        if (item.collection())
            ++shareableIn[item.collection()->toCaseFolded()];
    }
}

// The item must be as it was when tracked. If it was pinned in between, pinnedCount would drop by
// one that was never added, so untrack first, then change the entry and track it again.
void StoreIndexes::untrack(const ClipItem& item)
{
    // Erases a key at zero, so that the next entry to use it counts as the first again. An unknown
    // key is ignored.
    auto dec = [](auto& table, const auto& key) {
        auto it = table.find(key);
        if (it != table.end() && --*it <= 0)
            table.erase(it);
    };
    keyIds.removeOne(StoreKeys::contentHash(item), item.id);
    if (item.richFile())
        dec(richRefs, *item.richFile());
    if (item.imageHash())
        dec(imageRefs, *item.imageHash());
    noteExpiry(item.expiresAt(), -1);
    // Subtracted even if track() was told not to count the text, so the total must have been
    // supplied some other way, as join() does with `textBytes`.
    textBytes -= item.text.utf8Size();
    if (item.pinned)
        --pinnedCount;
    if (item.collection())
        dec(collections, *item.collection());
    if (item.sourceApp())
        dec(sourceApps, *item.sourceApp());
    if (isShareable(item)) {
        --shareable;
        shareablePinned -= item.pinned ? 1 : 0;
        if (item.collection())
            dec(shareableIn, item.collection()->toCaseFolded());
    }
}

void StoreIndexes::noteExpiry(const std::optional<QDateTime>& expiry, int delta)
{
    if (!expiry)
        return;
    const qint64 key = expiry->toMSecsSinceEpoch();
    int& n = expiries[key];
    n += delta;
    // Also clears the key that operator[] has just made when an unknown expiry is taken off. `n`
    // refers into the map and must not be used after this.
    if (n <= 0)
        expiries.remove(key);
}

StoreIndexes::Piece StoreIndexes::pieceOf(const std::vector<QList<ClipItem>>& run, bool countText)
{
    Piece piece;
    size_t size = 0;
    for (const QList<ClipItem>& list : run)
        size += size_t(list.size());
    std::vector<std::pair<size_t, QUuid>> keys;
    keys.reserve(size);
    std::vector<quint8> parts;
    parts.reserve(size);
    std::array<quint32, decltype(keyIds)::kParts> partSizes{};
    Named named;
    const ClipItem* previous = nullptr;
    for (const QList<ClipItem>& list : run) {
        for (const ClipItem& item : list) {
            const size_t hash = StoreKeys::contentHash(item);
            keys.emplace_back(hash, item.id);
            // The part number is kept in a byte, which holds as long as kParts is at most 256.
            parts.push_back(quint8(decltype(keyIds)::partOf(hash)));
            ++partSizes[parts.back()];
            piece.rest.trackRest(item, countText, &named);
            // Comparing neighbours is enough to check the whole run. Equal dates count as in
            // order, since neither is arranged before the other.
            if (previous && arrangedBefore(item, *previous))
                piece.inOrder = false;
            previous = &item;
        }
    }
    // Sorted by part, keeping the order within each.
    std::array<quint32, decltype(keyIds)::kParts> next{};
    // Turns sizes into start positions: if the first three parts hold 2, 0 and 3 pairs, they start
    // at 0, 2 and 2, and the third ends at 5.
    for (size_t p = 0; p < partSizes.size(); ++p) {
        piece.partStart[p + 1] = piece.partStart[p] + partSizes[p];
        next[p] = piece.partStart[p];
    }
    piece.keys.resize(keys.size());
    // Each pair takes the next free slot of its part. With those sizes, pairs belonging to parts
    // 2, 0, 2, 0, 2 go to slots 2, 0, 3, 1, 4, so the run's order survives within a part.
    for (size_t i = 0; i < keys.size(); ++i)
        piece.keys[next[parts[i]]++] = keys[i];
    if (previous) {
        piece.last = *previous;
        for (const QList<ClipItem>& list : run) {
            // A run may begin with empty lists. If all are empty, first and last stay unset.
            if (!list.isEmpty()) {
                piece.first = list.first();
                break;
            }
        }
    }
    return piece;
}

// The pieces must come in the order of their runs, as both the order check and the order of ids
// under a key depend on it.
StoreIndexes StoreIndexes::join(std::vector<Piece>&& pieces, std::optional<qint64> textBytes, bool* inOrder,
                                QThreadPool* pool, int threads)
{
    if (inOrder) {
        // Each run in order, and each run's first entry not before the last entry of the runs
        // before it.
        *inOrder = true;
        const ClipItem* last = nullptr;
        for (const Piece& piece : pieces) {
            if (!piece.inOrder || (last && piece.first && arrangedBefore(*piece.first, *last)))
                *inOrder = false;
            // An empty piece leaves `last` alone, so the next piece is compared with the nearest
            // entry before the gap.
            if (piece.last)
                last = &*piece.last;
        }
    }
    StoreIndexes out;
    // keyIds part by part, each part taking its pairs from the pieces in order (so a key's values
    // stand as inserting every pair in order leaves them), sized first so that nothing grows.
    using KeyIds = decltype(keyIds);
    // A part is written by a single call and the pieces are only read, so the calls need no lock
    // between them.
    const auto fillPart = [&](qsizetype part) {
        const size_t p = size_t(part);
        qsizetype size = 0;
        for (const Piece& piece : pieces)
            size += piece.partStart[p + 1] - piece.partStart[p];
        out.keyIds.reservePart(int(part), size);
        for (const Piece& piece : pieces) {
            for (quint32 i = piece.partStart[p]; i < piece.partStart[p + 1]; ++i)
                out.keyIds.insertIn(int(part), piece.keys[i].first, piece.keys[i].second);
        }
    };
    if (pool) {
        parallelFor(*pool, KeyIds::kParts, fillPart, 1, threads);
    } else {
        for (qsizetype part = 0; part < KeyIds::kParts; ++part)
            fillPart(part);
    }
    // The tables count: a key's counts add up (every count here is positive, as tracking leaves it).
    const auto add = [](auto& into, const auto& from) {
        for (auto it = from.cbegin(); it != from.cend(); ++it)
            into[it.key()] += it.value();
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        // The pairs have been copied by fillPart, so this must stay below the filling.
        piece.keys = {};
        StoreIndexes& rest = piece.rest;
        // The first piece's tables are taken over whole and later ones added: a file counted 2 in
        // one piece and 3 in the next ends at 5.
        if (i == 0) {
            out.richRefs = std::move(rest.richRefs);
            out.imageRefs = std::move(rest.imageRefs);
            out.expiries = std::move(rest.expiries);
            out.shareableIn = std::move(rest.shareableIn);
            out.collections = std::move(rest.collections);
            out.sourceApps = std::move(rest.sourceApps);
        } else {
            add(out.richRefs, rest.richRefs);
            add(out.imageRefs, rest.imageRefs);
            add(out.expiries, rest.expiries);
            add(out.shareableIn, rest.shareableIn);
            add(out.collections, rest.collections);
            add(out.sourceApps, rest.sourceApps);
        }
        out.textBytes += rest.textBytes;
        out.pinnedCount += rest.pinnedCount;
        out.shareable += rest.shareable;
        out.shareablePinned += rest.shareablePinned;
    }
    // Replaces the sum rather than adding to it.
    if (textBytes)
        out.textBytes = *textBytes;
    return out;
}

bool StoreIndexes::operator==(const StoreIndexes& other) const
{
    return keyIds == other.keyIds && richRefs == other.richRefs && imageRefs == other.imageRefs
           && expiries == other.expiries && textBytes == other.textBytes && pinnedCount == other.pinnedCount
           && shareable == other.shareable && shareablePinned == other.shareablePinned
           && shareableIn == other.shareableIn && collections == other.collections && sourceApps == other.sourceApps;
}

} // namespace larkspan
