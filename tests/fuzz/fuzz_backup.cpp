// The backup reader behind the About page's import: any bytes give a backup or its read error.
#include "import/Backup.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const larkspan::Backup backup = larkspan::Backup::decode(bytes);
        // What was read can be written again.
        (void)larkspan::Backup::encoded(backup.history, backup.snippets, backup.exportedAt);
    } catch (const larkspan::Backup::ReadError&) {
    }
    return 0;
}
