// CSV, TSV and plain-text tables of the snippet import, and the choice of reader by content.
#include "snippets/SnippetImport.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)larkspan::SnippetImport::csv(QString::fromUtf8(bytes));
    (void)larkspan::SnippetImport::parse(bytes, QStringLiteral("import"));
    return 0;
}
