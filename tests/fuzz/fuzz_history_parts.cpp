// "history.json" decoded in runs on threads, as a large history is at start: whatever the bytes,
// the outcome, the entries and their text size are those of decoding the whole file at once.
#include "store/HistoryFile.h"
#include "store/HistoryPreload.h"

#include <QByteArray>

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
    return 0;
}
