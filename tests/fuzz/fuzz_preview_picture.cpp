// The preview's picture decoder over the bytes of a picture file.
#include "window/PreviewPicture.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)larkspan::PreviewPicture::decode(bytes);
    return 0;
}
