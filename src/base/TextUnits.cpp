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
    qsizetype bytes = 0;
    forEachScalar(text, [&](char32_t c, qsizetype, qsizetype) {
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    });
    return bytes;
}

} // namespace larkspan::TextUnits
