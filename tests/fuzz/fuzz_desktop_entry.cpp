// Desktop entries (*.desktop files any program may install under the XDG data folders), read for
// the names of the applications behind windows. The input is the file; it is read in two locales.
#include "platform/linux/DesktopEntries.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One file in memory, rewritten for every input.
    static const int fd = ::memfd_create("desktop-entry", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    for (const char* locale : {"de_AT@euro", "C"}) {
        const auto entry =
            larkspan::DesktopEntries::read(path, QStringLiteral("org.example.App"), QString::fromLatin1(locale));
        if (entry && (entry->name.isEmpty() || entry->id != QStringLiteral("org.example.App")))
            std::abort();
    }
    return 0;
}
