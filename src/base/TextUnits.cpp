#include "base/TextUnits.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace larkspan::TextUnits {

namespace {
bool isPlainAscii(QStringView text)
{
    // A run of ASCII without CR is one cluster per code unit (CR LF is one cluster).
    for (QChar c : text)
        if (c.unicode() >= 0x80 || c.unicode() == u'\r')
            return false;
    return true;
}
} // namespace

qsizetype graphemeCount(QStringView text)
{
    if (isPlainAscii(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qsizetype graphemeBoundary(QStringView text, qsizetype count)
{
    if (count <= 0)
        return 0;
    if (isPlainAscii(text))
        return std::min(count, text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype seen = 0;
    qsizetype pos = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.size();
        pos = next;
        ++seen;
    }
    return pos;
}

QString graphemePrefix(QStringView text, qsizetype count)
{
    return text.left(graphemeBoundary(text, count)).toString();
}

QString graphemeSuffix(QStringView text, qsizetype count)
{
    const qsizetype total = graphemeCount(text);
    if (count >= total)
        return text.toString();
    return text.mid(graphemeBoundary(text, total - count)).toString();
}

QString truncated(QStringView text, qsizetype limit, QStringView ellipsis, bool ellipsisCounts)
{
    if (limit < 0)
        limit = 0;
    if (graphemeCount(text) <= limit)
        return text.toString();
    qsizetype keep = limit;
    if (ellipsisCounts)
        keep = std::max<qsizetype>(0, limit - graphemeCount(ellipsis));
    return graphemePrefix(text, keep) + ellipsis.toString();
}

std::vector<char32_t> scalars(QStringView text)
{
    std::vector<char32_t> out;
    out.reserve(size_t(text.size()));
    forEachScalar(text, [&](char32_t c, qsizetype, qsizetype) { out.push_back(c); });
    return out;
}

qsizetype scalarCount(QStringView text)
{
    qsizetype n = 0;
    forEachScalar(text, [&](char32_t, qsizetype, qsizetype) { ++n; });
    return n;
}

qsizetype utf8Size(QStringView text)
{
    // Every unit counts 1, 2 or 3 bytes by its value, in one branch-free pass (the store sums this
    // over the whole history on every load). A lone surrogate half
    // counts 3, as U+FFFD does; a pair counts 4 where its two halves counted 6, so pairs take 2
    // off each, in a second pass only texts holding surrogates make.
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype bytes = n;
    qsizetype surrogates = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time, counted in 16-bit lanes that are summed before they could overflow.
    const __m128i zero = _mm_setzero_si128();
    const __m128i above7F = _mm_set1_epi16(qint16(0xFF80));
    const __m128i above7FF = _mm_set1_epi16(qint16(0xF800));
    const __m128i surrogate = _mm_set1_epi16(qint16(0xD800));
    const __m128i ones = _mm_set1_epi16(1);
    auto sum = [&](__m128i lanes) {
        const __m128i pairs = _mm_madd_epi16(lanes, ones);
        alignas(16) qint32 parts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(parts), pairs);
        return qsizetype(parts[0]) + parts[1] + parts[2] + parts[3];
    };
    while (n - i >= 8) {
        // Per lane: how many of its units are below 0x80, and below 0x800 (each such saves a
        // byte of the three a unit may take), and how many are surrogate halves.
        __m128i short1 = zero;
        __m128i halves = zero;
        const qsizetype start = i;
        const qsizetype stop = i + std::min<qsizetype>((n - i) / 8, 4096) * 8;
        for (; i < stop; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i top5 = _mm_and_si128(v, above7FF);
            // Comparisons give -1 where they hold: subtracting them counts.
            short1 = _mm_sub_epi16(short1, _mm_cmpeq_epi16(_mm_and_si128(v, above7F), zero));
            short1 = _mm_sub_epi16(short1, _mm_cmpeq_epi16(top5, zero));
            halves = _mm_sub_epi16(halves, _mm_cmpeq_epi16(top5, surrogate));
        }
        bytes += 2 * (stop - start) - sum(short1);
        surrogates += sum(halves);
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = units[i];
        bytes += qsizetype(c >= 0x80) + qsizetype(c >= 0x800);
        surrogates += qsizetype((c & 0xF800) == 0xD800);
    }
    if (surrogates == 0)
        return bytes;
    for (qsizetype j = 0; j + 1 < n; ++j) {
        if (QChar::isHighSurrogate(units[j]) && QChar::isLowSurrogate(units[j + 1])) {
            bytes -= 2;
            ++j;
        }
    }
    return bytes;
}

qsizetype findUnits(const char16_t* units, qsizetype from, qsizetype to, QStringView part)
{
    const qsizetype n = part.size();
    if (n == 0)
        return from < to ? from : -1;
    const char16_t* p = part.utf16();
    const char16_t first = p[0];
    const char16_t last = p[n - 1];
    const qsizetype stop = to - n; // the last start a match can have
    qsizetype i = from;
#if defined(__SSE2__)
    // Eight starts at a time: the first and the last unit compared at once, the rest only where
    // both agree.
    const __m128i firsts = _mm_set1_epi16(short(first));
    const __m128i lasts = _mm_set1_epi16(short(last));
    for (; i + 8 <= stop + 1; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + n - 1));
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_cmpeq_epi16(b, lasts))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            const qsizetype at = i + bit / 2;
            if (n <= 2 || std::memcmp(units + at + 1, p + 1, size_t(n - 2) * 2) == 0)
                return at;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i <= stop; ++i)
        if (units[i] == first && units[i + n - 1] == last && std::memcmp(units + i, p, size_t(n) * 2) == 0)
            return i;
    return -1;
}

} // namespace larkspan::TextUnits
