// A local model server's replies: the HTTP reader (in two pieces split by the first byte, then at
// the end of the connection) and the JSON readers of the model list, chat replies and errors.
#include "platform/linux/HttpReplyReader.h"
#include "platform/linux/OpenAIChat.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.isEmpty() ? 0 : qsizetype(uchar(bytes[0])) % (bytes.size() + 1);
    larkspan::HttpReplyReader reader(1000000);
    reader.feed(QByteArrayView(bytes).first(split));
    reader.feed(QByteArrayView(bytes).sliced(split));
    reader.finish();
    for (const QByteArray& body : {reader.body(), bytes}) {
        (void)larkspan::OpenAIChat::replyText(body);
        (void)larkspan::OpenAIChat::modelIds(body);
        (void)larkspan::OpenAIChat::isContextLengthError(body);
    }
    return 0;
}
