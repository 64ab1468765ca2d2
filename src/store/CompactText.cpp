/*
 * Builds, converts, compares and hashes immutable strings, each kept in one malloc'ed block with
 * the characters directly after the header. The constructors choose one or two bytes per character
 * from the content, and the later operations branch on that choice. Equality and hashing work on
 * the stored bytes, so they rely on a given content getting the same width whichever way it was
 * built. Empty input allocates nothing: a null pointer stands for the empty text, and readers of
 * the block test for it first.
 */
#include "store/CompactText.h"

#include "base/StringHash.h"
#include "base/TextUnits.h"

#include <QtAlgorithms>
#include <QHashFunctions>

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace larkspan {

namespace {

// Copies UTF-16 code units that are all below 256 as bytes.
void narrow(char* out, const char16_t* in, qsizetype size) noexcept
{
    qsizetype i = 0;
#ifdef __SSE2__
    // The bound keeps both loads and the store inside the buffers. With size 20, one step handles
    // units 0 to 15 and the loop below the last four.
    for (; i + 16 <= size; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        // Every unit is below 256, so saturation never changes one.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < size; ++i)
        out[i] = char(in[i]);
}

// Whether a UTF-8 text is plain ASCII (then its bytes are its Latin-1 form).
bool isAscii(QByteArrayView bytes) noexcept
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        // The mask holds the top bit of each of the eight bytes, so one test finds a byte of 0x80
        // or more whatever the byte order.
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

} // namespace

CompactText::Block* CompactText::allocate(qsizetype size, bool latin1)
{
    Q_ASSERT(size > 0);
    // Three characters take 3 or 6 bytes after the header. No terminator is stored, so readers
    // must go by the size.
    const size_t bytes = sizeof(Block) + size_t(size) * (latin1 ? 1 : sizeof(char16_t));
    void* memory = std::malloc(bytes);
    if (!memory)
        throw std::bad_alloc();
    Block* block = new (memory) Block;
    // The one reference belongs to the caller. Relaxed order is enough because no other thread can
    // see the block yet.
    block->ref.storeRelaxed(1);
    block->latin1 = latin1;
    block->size = size;
    return block;
}

// Undoes allocate(): the block came from malloc and placement new, so delete must not be used.
// Call it only once the last reference is gone.
void CompactText::release(Block* block) noexcept
{
    block->~Block();
    std::free(block);
}

CompactText::CompactText(QStringView text)
{
    if (text.isEmpty())
        return;
    const bool latin1 = QtPrivate::isLatin1(text);
    d = allocate(text.size(), latin1);
    if (latin1)
        narrow(d->bytes(), text.utf16(), text.size());
    else
        std::memcpy(d->units(), text.utf16(), size_t(text.size()) * sizeof(char16_t));
}

CompactText::CompactText(QLatin1StringView text)
{
    if (text.isEmpty())
        return;
    d = allocate(text.size(), true);
    std::memcpy(d->bytes(), text.data(), size_t(text.size()));
}

CompactText CompactText::fromUtf8(QByteArrayView utf8)
{
    // Malformed input has a byte of 0x80 or more, so it takes the slower path. So does "é", two
    // bytes in UTF-8, which the constructor then narrows to one.
    if (isAscii(utf8))
        return CompactText(QLatin1StringView(utf8.data(), utf8.size()));
    return CompactText(QString::fromUtf8(utf8));
}

QStringView CompactText::utf16(QString& scratch) const
{
    if (!isLatin1())
        return utf16();
    scratch.resize(0); // keeps the capacity of an unshared buffer
    scratch.append(latin1());
    return scratch;
}

QString CompactText::left(qsizetype n) const
{
    // Past this test n lies between 0 and size() - 1, which first() requires. The empty text
    // always returns here.
    if (n < 0 || n >= size())
        return toString();
    return visit([n](auto text) { return text.first(n).toString(); });
}

QString CompactText::toString() const
{
    if (!d)
        return QString();
    if (d->latin1)
        return QString::fromLatin1(d->bytes(), d->size);
    return QString(reinterpret_cast<const QChar*>(d->units()), d->size);
}

QByteArray CompactText::toUtf8() const
{
    if (!d)
        return QByteArray();
    // Bytes above 0x7F are not valid UTF-8 by themselves, so the block cannot be copied out as it
    // is.
    if (d->latin1)
        return toString().toUtf8();
    return utf16().toUtf8();
}

qsizetype CompactText::utf8Size() const noexcept
{
    if (!d)
        return 0;
    if (!d->latin1)
        return TextUnits::utf8Size(utf16());
    // One byte a character, two for those above 0x7F.
    const char* p = d->bytes();
    const char* end = p + d->size;
    qsizetype high = 0;
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        // Each set top bit marks a character that needs a second byte: "né" has size 2 and one
        // such bit, giving 3.
        high += qPopulationCount(word & 0x8080808080808080ull);
    }
    for (; p < end; ++p)
        high += static_cast<unsigned char>(*p) >> 7;
    return d->size + high;
}

bool operator==(const CompactText& a, const CompactText& b) noexcept
{
    if (a.d == b.d)
        return true;
    // Differing widths settle it without reading characters, since the width follows from the
    // content.
    if (!a.d || !b.d || a.d->latin1 != b.d->latin1 || a.d->size != b.d->size)
        return false;
    const size_t width = a.d->latin1 ? 1 : sizeof(char16_t);
    return std::memcmp(a.d->bytes(), b.d->bytes(), size_t(a.d->size) * width) == 0;
}

bool operator==(const CompactText& a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.isLatin1())
        return QtPrivate::equalStrings(a.latin1(), b);
    return QtPrivate::equalStrings(a.utf16(), b);
}

bool operator==(const CompactText& a, QLatin1StringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.isLatin1())
        return QtPrivate::equalStrings(a.latin1(), b);
    return false; // a text that needs UTF-16 holds a character no Latin-1 text has
}

size_t CompactText::hash(QStringView text, size_t seed)
{
    if (!QtPrivate::isLatin1(text))
        return stringHash(text, seed);
    // Hashed as the bytes a CompactText holds for it.
    constexpr qsizetype kOnStack = 512;
    // Up to 512 characters are narrowed on the stack without allocating; longer texts go through a
    // temporary block. Both routes must hash the same bytes as qHash() below, or lookups by view
    // would miss stored texts.
    if (text.size() <= kOnStack) {
        char bytes[kOnStack];
        narrow(bytes, text.utf16(), text.size());
        return stringHash(bytes, size_t(text.size()), seed);
    }
    const CompactText copy(text);
    return qHash(copy, seed);
}

size_t qHash(const CompactText& text, size_t seed) noexcept
{
    if (text.isLatin1())
        return stringHash(text.d ? text.d->bytes() : nullptr, size_t(text.size()), seed);
    return stringHash(text.utf16(), seed);
}

} // namespace larkspan
