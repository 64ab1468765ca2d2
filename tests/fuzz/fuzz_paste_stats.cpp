// The paste statistics file (its plain content, after the vault opened it): what decodes, encoded
// and decoded again, gives the same events and answered offers.
#include "pasting/PasteStats.h"

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::PasteStats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<PasteStats::Stored> stored = PasteStats::decode(json);
    if (!stored)
        return 0;
    const QList<QUuid> dismissedList = stored->dismissed.value_or(QList<QUuid>{});
    const QSet<QUuid> dismissed(dismissedList.begin(), dismissedList.end());
    const QByteArray encoded = PasteStats::encode(stored->events, dismissed);
    const std::optional<PasteStats::Stored> again = PasteStats::decode(encoded);
    if (!again || !again->dismissed)
        std::abort();
    if (QSet<QUuid>(again->dismissed->begin(), again->dismissed->end()) != dismissed)
        std::abort();
    if (PasteStats::encode(again->events, dismissed) != encoded)
        std::abort();
    return 0;
}
