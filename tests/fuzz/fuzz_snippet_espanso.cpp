// Espanso match files as the snippet import reads them, line by line.
#include "snippets/SnippetImport.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)larkspan::SnippetImport::espanso(QString::fromUtf8(bytes));
    return 0;
}
