// The snippets file (its plain content, after the vault opened it): a list that decodes, encoded
// and decoded again, is the same list.
#include "snippets/Snippet.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::Snippet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<Snippet> snippets;
    try {
        snippets = Snippet::decodeList(bytes);
    } catch (const Snippet::DecodingError&) {
        return 0;
    }
    const QByteArray encoded = Snippet::encodeList(snippets);
    try {
        if (Snippet::decodeList(encoded) != snippets)
            std::abort();
    } catch (const Snippet::DecodingError&) {
        std::abort();
    }
    return 0;
}
