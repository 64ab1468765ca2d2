#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace larkspan::TextUnits {

// The characters that end a line: LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
constexpr bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The value of a hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"), or -1 for any other character.
constexpr int hexValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'a' && c <= U'f')
        return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return int(c - U'A') + 10;
    return -1;
}

// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(QStringView text);

// The first `count` grapheme clusters of `text` (all of it when it has fewer).
QString graphemePrefix(QStringView text, qsizetype count);

// The last `count` grapheme clusters of `text`.
QString graphemeSuffix(QStringView text, qsizetype count);

// `text` cut to at most `limit` grapheme clusters; when cut, `ellipsis` is appended (and counts
// toward the limit when `ellipsisCounts` is true).
QString truncated(QStringView text, qsizetype limit, QStringView ellipsis = u"…", bool ellipsisCounts = false);

// UTF-16 offset of the end of the first `count` grapheme clusters.
qsizetype graphemeBoundary(QStringView text, qsizetype count);

// Unicode scalar values of `text`; unpaired surrogates come out as U+FFFD.
std::vector<char32_t> scalars(QStringView text);
qsizetype scalarCount(QStringView text);

// Bytes of the UTF-8 form of `text`, without building it.
qsizetype utf8Size(QStringView text);

// Where `part` first lies in units [from, to) of `units`, compared unit for unit, or -1; an empty
// `part` lies at `from` when the range is not empty. The search without an index that the literal
// lookups and their benchmark floors share.
qsizetype findUnits(const char16_t* units, qsizetype from, qsizetype to, QStringView part);

// Calls fn(char32_t scalar, qsizetype utf16Offset, qsizetype utf16Length) for each scalar.
template <typename Fn> void forEachScalar(QStringView text, Fn&& fn)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            fn(char32_t(QChar::surrogateToUcs4(c, text[i + 1].unicode())), i, qsizetype(2));
            i += 2;
        } else if (QChar::isSurrogate(c)) {
            fn(char32_t(0xFFFD), i, qsizetype(1));
            ++i;
        } else {
            fn(char32_t(c), i, qsizetype(1));
            ++i;
        }
    }
}

} // namespace larkspan::TextUnits
