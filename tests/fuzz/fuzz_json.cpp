// The JSON reader of the socket and the tools' files: whatever it accepts, written out and read
// again, gives the same value, and writing that is stable.
#include "api/JSONValue.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<larkspan::JSONValue> value = larkspan::JSONValue::parse(text);
    if (!value)
        return 0;
    for (const bool escapeSlash : {false, true}) {
        const std::optional<QByteArray> written = value->write({false, escapeSlash});
        if (!written)
            continue; // a value that cannot be written (text that is not valid Unicode)
        const std::optional<larkspan::JSONValue> again = larkspan::JSONValue::parse(*written);
        if (!again || !(*again == *value) || again->write({false, escapeSlash}) != written)
            std::abort();
    }
    return 0;
}
