/*
 * Lower-cases a word and moves two indices inwards past the punctuation at its ends, leaving
 * punctuation inside it alone.
 */
#include "search/WordKey.h"

namespace larkspan {

namespace {
// `limit` is the exclusive end when reading forwards and the lowest allowed index when reading
// backwards, so a surrogate pair is joined only if both halves lie in the remaining range.
char32_t scalarAt(const QString& s, qsizetype i, bool backwards, qsizetype limit)
{
    if (!backwards && s.at(i).isHighSurrogate() && i + 1 < limit && s.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
    if (backwards && s.at(i).isLowSurrogate() && i - 1 >= limit && s.at(i - 1).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(i - 1), s.at(i));
    return s.at(i).unicode();
}
} // namespace

QString wordKey(const QString& word)
{
    const QString lower = word.toLower();
    qsizetype begin = 0;
    qsizetype end = lower.size();
    while (begin < end) {
        const char32_t c = scalarAt(lower, begin, false, end);
        if (!QChar::isPunct(c))
            break;
        begin += c > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        const char32_t c = scalarAt(lower, end - 1, true, begin);
        if (!QChar::isPunct(c))
            break;
        end -= c > 0xFFFF ? 2 : 1;
    }
    // "(Don't!)" becomes "don't", and a word of punctuation alone becomes empty.
    if (begin == 0 && end == lower.size())
        return lower;
    return lower.mid(begin, end - begin);
}

} // namespace larkspan
