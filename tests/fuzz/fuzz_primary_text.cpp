// Another program's PRIMARY selection as the reader takes it: the owner's list of targets (atoms of
// 32 bits, the first byte choosing which ones are kept out), and the text of the target chosen.
#include "platform/linux/X11PrimarySelection.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::X11PrimarySelection;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QList<quint32> keepOut = data[0] & 1 ? QList<quint32>{0x1a5, 0x1a6} : QList<quint32>{};
    (void)X11PrimarySelection::chooseTarget(bytes, 0x1a4, 31, keepOut);
    for (const auto target :
         {X11PrimarySelection::Target::none, X11PrimarySelection::Target::utf8, X11PrimarySelection::Target::latin1}) {
        const std::optional<QString> text = X11PrimarySelection::decodeText(target, bytes);
        // A text taken from UTF-8 goes back on the selection as the very same bytes.
        if (text && target == X11PrimarySelection::Target::utf8 && text->toUtf8() != bytes)
            std::abort();
    }
    return 0;
}
