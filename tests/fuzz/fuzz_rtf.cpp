// RTF documents read for their text.
#include "pictures/RtfText.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Reads the same bytes under two limits, 1000 and 1,000,000; a text over 1000 UTF-16 units from
// the first read aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView rtf(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = larkspan::RtfText::plainText(rtf, 1000);
    if (text.size() > 1000)
        std::abort();
    (void)larkspan::RtfText::plainText(rtf, 1'000'000);
    return 0;
}
