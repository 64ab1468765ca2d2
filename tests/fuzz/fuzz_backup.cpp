// A backup file: one that reads, written again and read back, gives the same entries and snippets.
#include "import/Backup.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::Backup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    Backup backup;
    try {
        backup = Backup::decode(bytes);
    } catch (const Backup::ReadError&) {
        return 0;
    }
    // What the program writes always reads back (entries it leaves out, such as secrets, aside).
    const QByteArray written = Backup::encoded(backup.history, backup.snippets, backup.exportedAt);
    try {
        const Backup again = Backup::decode(written);
        if (again.snippets != backup.snippets || again.history.size() > backup.history.size())
            std::abort();
        if (Backup::encoded(again.history, again.snippets, again.exportedAt) != written)
            std::abort();
    } catch (const Backup::ReadError&) {
        std::abort();
    }
    return 0;
}
