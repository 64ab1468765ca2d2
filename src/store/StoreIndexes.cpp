#include "store/StoreIndexes.h"

#include "store/StoreKeys.h"

#include "base/ParallelFor.h"

#include <array>

namespace larkspan {

StoreIndexes::Named StoreIndexes::track(const ClipItem& item, bool countText)
{
    keyIds.insert(StoreKeys::contentHash(item), item.id);
    Named named;
    trackRest(item, countText, &named);
    return named;
}

void StoreIndexes::trackRest(const ClipItem& item, bool countText, Named* named)
{
    if (item.richFile() && ++richRefs[*item.richFile()] == 1)
        named->richFile = true;
    if (item.imageHash() && ++imageRefs[*item.imageHash()] == 1)
        named->picture = true;
    noteExpiry(item.expiresAt(), 1);
    if (countText)
        textBytes += item.text.utf8Size();
    if (item.pinned)
        ++pinnedCount;
    if (isShareable(item)) {
        ++shareable;
        shareablePinned += item.pinned ? 1 : 0;
        if (item.collection())
            ++shareableIn[item.collection()->toCaseFolded()];
    }
}

void StoreIndexes::untrack(const ClipItem& item)
{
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
    textBytes -= item.text.utf8Size();
    if (item.pinned)
        --pinnedCount;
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
    if (n <= 0)
        expiries.remove(key);
}

StoreIndexes::Piece StoreIndexes::pieceOf(const std::vector<QList<ClipItem>>& run, bool countText)
{
    Piece piece;
    size_t size = 0;
    for (const QList<ClipItem>& list : run)
        size += size_t(list.size());
    piece.keys.reserve(size);
    piece.parts.reserve(size);
    Named named;
    const ClipItem* previous = nullptr;
    for (const QList<ClipItem>& list : run) {
        for (const ClipItem& item : list) {
            const size_t hash = StoreKeys::contentHash(item);
            piece.keys.emplace_back(hash, item.id);
            piece.parts.push_back(quint8(decltype(keyIds)::partOf(hash)));
            piece.rest.trackRest(item, countText, &named);
            if (previous && arrangedBefore(item, *previous))
                piece.inOrder = false;
            previous = &item;
        }
    }
    if (previous) {
        piece.last = *previous;
        for (const QList<ClipItem>& list : run) {
            if (!list.isEmpty()) {
                piece.first = list.first();
                break;
            }
        }
    }
    return piece;
}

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
            if (piece.last)
                last = &*piece.last;
        }
    }
    StoreIndexes out;
    // keyIds part by part, each part taking its pairs from the pieces in order (so a key's values
    // stand as inserting every pair in order leaves them), sized first so that nothing grows.
    using KeyIds = decltype(keyIds);
    std::array<qsizetype, KeyIds::kParts> partSizes{};
    for (const Piece& piece : pieces) {
        for (const quint8 part : piece.parts)
            ++partSizes[part];
    }
    const auto fillPart = [&](qsizetype part) {
        out.keyIds.reservePart(int(part), partSizes[size_t(part)]);
        for (const Piece& piece : pieces) {
            const quint8* parts = piece.parts.data();
            for (size_t i = 0, n = piece.keys.size(); i < n; ++i) {
                if (parts[i] == part)
                    out.keyIds.insertIn(int(part), piece.keys[i].first, piece.keys[i].second);
            }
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
        piece.keys = {};
        piece.parts = {};
        StoreIndexes& rest = piece.rest;
        if (i == 0) {
            out.richRefs = std::move(rest.richRefs);
            out.imageRefs = std::move(rest.imageRefs);
            out.expiries = std::move(rest.expiries);
            out.shareableIn = std::move(rest.shareableIn);
        } else {
            add(out.richRefs, rest.richRefs);
            add(out.imageRefs, rest.imageRefs);
            add(out.expiries, rest.expiries);
            add(out.shareableIn, rest.shareableIn);
        }
        out.textBytes += rest.textBytes;
        out.pinnedCount += rest.pinnedCount;
        out.shareable += rest.shareable;
        out.shareablePinned += rest.shareablePinned;
    }
    if (textBytes)
        out.textBytes = *textBytes;
    return out;
}

bool StoreIndexes::operator==(const StoreIndexes& other) const
{
    return keyIds == other.keyIds && richRefs == other.richRefs && imageRefs == other.imageRefs
           && expiries == other.expiries && textBytes == other.textBytes && pinnedCount == other.pinnedCount
           && shareable == other.shareable && shareablePinned == other.shareablePinned
           && shareableIn == other.shareableIn;
}

} // namespace larkspan
