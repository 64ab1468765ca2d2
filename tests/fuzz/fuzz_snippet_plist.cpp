// Property lists of snippet imports (binary, XML and OpenStep text, all read by our own readers)
// and the TextExpander reading over them. Seeds include lists that nest far past the depth bound
// and a binary list whose shared references stand for billions of values.
#include "snippets/PropertyList.h"
#include "snippets/SnippetImport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)larkspan::PropertyList::readOpenStep(bytes);
    QString problem;
    (void)larkspan::SnippetImport::textExpander(bytes, &problem);
    (void)larkspan::SnippetImport::parse(bytes, QStringLiteral("export"), &problem);
    return 0;
}
