// Property lists of snippet imports (binary and XML through libplist, OpenStep text our own) and
// the TextExpander reading over them.
#include "snippets/PropertyList.h"
#include "snippets/SnippetImport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)larkspan::PropertyList::readOpenStep(bytes);
    (void)larkspan::SnippetImport::textExpander(bytes);
    return 0;
}
