// "history.json" decoded in runs on threads, as a large history is at start: whatever the bytes,
// the outcome, the entries and their text size are those of decoding the whole file at once, the
// store's indexes built beside the runs are those tracking every entry gives, and a run read
// without its brackets reads as it would with them.
#include "store/HistoryFile.h"
#include "store/HistoryPreload.h"
#include "store/StoreIndexes.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<qint64> wholeSize;
    const std::optional<QList<ClipItem>> whole = HistoryFile::decode(bytes, &wholeSize);
    for (const int parts : {2, 3, 8}) {
        std::optional<qint64> partsSize;
        const std::optional<QList<ClipItem>> inParts = HistoryPreload::decodeInParts(bytes, parts, 1, &partsSize);
        if (inParts.has_value() != whole.has_value() || partsSize != wholeSize)
            std::abort();
        if (whole && *inParts != *whole)
            std::abort();
    }
    if (whole) {
        StoreIndexes tracked;
        for (const ClipItem& item : *whole)
            tracked.track(item);
        const bool inOrder = std::is_sorted(whole->cbegin(), whole->cend(), StoreIndexes::arrangedBefore);
        std::optional<HistoryPreload::DecodedRuns> decoded = HistoryPreload::decodeRuns(bytes, 3, 1);
        if (!decoded)
            std::abort();
        bool joinedInOrder = !inOrder;
        if (!(StoreIndexes::join(std::move(decoded->pieces), decoded->textUtf8Bytes, &joinedInOrder) == tracked)
            || joinedInOrder != inOrder)
            std::abort();
    }

    // The bytes cut at a place the first byte picks: the part before it as the array's start, the
    // part after it as its end, each read alone and with the bracket it lacks.
    if (size > 0) {
        const qsizetype cut = qsizetype(data[0]) * bytes.size() / 256;
        const QByteArray front = bytes.left(cut), back = bytes.mid(cut);
        const auto same = [](const QByteArray& run, bool opens, bool closes) {
            const QByteArray bracketed = (opens ? QByteArray() : "[") + run + (closes ? QByteArray() : "]");
            const std::optional<QList<ClipItem>> direct = HistoryFile::decodeDirect(bracketed);
            const std::optional<std::vector<QList<ClipItem>>> lists =
                HistoryFile::decodeDirectRun(run, opens, closes, 2);
            if (direct.has_value() != lists.has_value())
                return false;
            if (!direct)
                return true;
            QList<ClipItem> joined;
            for (const QList<ClipItem>& list : *lists)
                joined << list;
            return joined == *direct;
        };
        if (!same(front, true, false) || !same(back, false, true) || !same(back, false, false))
            std::abort();
    }
    return 0;
}
