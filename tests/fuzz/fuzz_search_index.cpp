// The meaning index file (search-index.bin, its plain content after the vault opened it): what
// decodes, encoded and decoded again, holds the same entries in the same rows, and encodes to the
// same bytes.
#include "search/MeaningIndex.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using larkspan::MeaningIndex;
using larkspan::MeaningVectors;

namespace {

bool same(const MeaningVectors& a, const MeaningVectors& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype row = 0; row < a.size(); ++row) {
        if (a.id(row) != b.id(row) || a.textHash(row) != b.textHash(row) || b.rowOf(a.id(row)) != row)
            return false;
        if (std::memcmp(a.vector(row), b.vector(row), MeaningVectors::kDimensions * sizeof(float)) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<MeaningVectors> decoded = MeaningIndex::decodeFile(bytes);
    if (!decoded)
        return 0;
    if (decoded->size() > (bytes.size() - 12) / MeaningIndex::kRecordSize)
        std::abort();
    const QByteArray encoded = MeaningIndex::encodeFile(*decoded);
    if (encoded.size() != 12 + decoded->size() * MeaningIndex::kRecordSize)
        std::abort();
    const std::optional<MeaningVectors> again = MeaningIndex::decodeFile(encoded);
    if (!again || !same(*decoded, *again))
        std::abort();
    if (MeaningIndex::encodeFile(*again) != encoded)
        std::abort();
    return 0;
}
