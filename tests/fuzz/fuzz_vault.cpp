// The sealed file opened in segments on threads, as a large history is at start: whatever the
// bytes, opening them in segments (of a size and on a number of threads the first two bytes pick)
// gives what opening them in one piece gives, into a second buffer and in place, and a refused box
// leaves nothing in place. The rest sealed opens to itself in segments, and with one bit altered
// (at a place the input picks) is refused in segments as in one piece.
#include "support/Vault.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (size_t(1) << 20))
        return 0;
    static const Vault vault(QByteArray(Vault::keySize, 'k'));
    const Vault::Split onePiece{std::numeric_limits<qsizetype>::max(), 0, 1};
    const Vault::Split split{0, 16 * qsizetype(1 + data[1] % 8), 1 + data[0] % 4};
    const QByteArray rest(reinterpret_cast<const char*>(data) + 2, qsizetype(size) - 2);

    // The bytes as a file: usually not sealed well, but whatever they are, both ways agree.
    for (const QByteArray& file : {rest, QByteArray("LKV1") + rest}) {
        const std::optional<QByteArray> whole = vault.open(file, onePiece);
        if (vault.open(file, split) != whole)
            std::abort();
        QByteArray inPlace = file;
        inPlace.detach();
        const std::optional<QByteArrayView> view = vault.openInPlace(inPlace, split);
        if (view.has_value() != whole.has_value() || (view && *view != *whole) || (!view && !inPlace.isEmpty()))
            std::abort();
    }

    std::optional<QByteArray> sealed = vault.seal(rest);
    if (!sealed || vault.open(*sealed, split) != rest)
        std::abort();
    const qsizetype at = 4 + qsizetype((size_t(data[0]) << 8 | data[1]) % size_t(sealed->size() - 4));
    (*sealed)[at] = char((*sealed)[at] ^ (1 << (data[0] % 8)));
    if (vault.open(*sealed, onePiece) || vault.open(*sealed, split))
        std::abort();
    return 0;
}
