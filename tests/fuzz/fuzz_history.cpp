// "history.json" as the store reads it at start: the direct reader never takes a file the general
// reader would read otherwise and counts its texts' UTF-8 size right, and what loads comes back
// the same after a save and a second load.
#include "base/TextUnits.h"
#include "store/HistoryFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<ClipItem>> general = HistoryFile::decodeGeneral(bytes);
    qint64 counted = -1;
    if (const auto direct = HistoryFile::decodeDirect(bytes, &counted)) {
        if (!general || *direct != *general)
            std::abort();
        // The texts' UTF-8 size counted while decoding is the one counted over the texts.
        qint64 expected = 0;
        for (const ClipItem& item : *direct)
            expected += item.text.utf8Size();
        if (counted != expected)
            std::abort();
    }
    const std::optional<QList<ClipItem>> loaded = HistoryFile::decode(bytes);
    if (loaded.has_value() != general.has_value())
        std::abort();
    if (!loaded)
        return 0;
    // Load → save → load gives the same entries, and saving those gives the same bytes.
    const QByteArray saved = HistoryFile::encode(*loaded);
    const std::optional<QList<ClipItem>> again = HistoryFile::decode(saved);
    if (!again || *again != *loaded)
        std::abort();
    if (HistoryFile::encode(*again) != saved)
        std::abort();
    return 0;
}
