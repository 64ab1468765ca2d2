// The demonstration's numbers from the environment: whatever the bytes, the entry count and the
// stress run's seconds stay within their bounds.
#include "demo/DemoData.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray value(reinterpret_cast<const char*>(data), qsizetype(size));
    const qint64 count = larkspan::DemoData::bulkCount(value, nullptr);
    if (count < 0 || count > larkspan::DemoData::kMostEntries)
        std::abort();
    const double seconds = larkspan::DemoData::stressSeconds(value, nullptr);
    if (!std::isfinite(seconds) || seconds < 0 || seconds > larkspan::DemoData::kMostStressSeconds)
        std::abort();
    return 0;
}
