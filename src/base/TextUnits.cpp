#include "base/TextUnits.h"

#include <QTextBoundaryFinder>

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
    // Every unit counts 1, 2 or 3 bytes by its value, in one branch-free pass the compiler
    // vectorises (the store sums this over the whole history on every load). A lone surrogate half
    // counts 3, as U+FFFD does; a pair counts 4 where its two halves counted 6, so pairs take 2
    // off each, in a second pass only texts holding surrogates make.
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype bytes = n;
    qsizetype surrogates = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        bytes += qsizetype(c >= 0x80) + qsizetype(c >= 0x800);
        surrogates += qsizetype((c & 0xF800) == 0xD800);
    }
    if (surrogates == 0)
        return bytes;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (QChar::isHighSurrogate(units[i]) && QChar::isLowSurrogate(units[i + 1])) {
            bytes -= 2;
            ++i;
        }
    }
    return bytes;
}

} // namespace larkspan::TextUnits
