// The socket's request and response lines, and the JSON reader under them.
#include "api/JSONValue.h"
#include "api/Wire.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto request = larkspan::APIRequest::decode(line))
        (void)request->encodedLine();
    (void)larkspan::APIResponse::decode(line);
    (void)larkspan::JSONValue::parse(line);
    return 0;
}
