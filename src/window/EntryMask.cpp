#include "window/EntryMask.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace larkspan::EntryMask {

qsizetype charactersUpTo(QStringView text, qsizetype stop)
{
    if (text.isEmpty())
        return 0;
    // The finder reads the whole string it is given: give it no more than the count can need.
    const qsizetype window = std::min(text.size(), std::max<qsizetype>(stop, 1) * 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), window);
    qsizetype count = 0;
    while (count < stop && finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString mask(QStringView text)
{
    const qsizetype n = std::clamp<qsizetype>(charactersUpTo(text, 14), 6, 14);
    return QString(n, QChar(0x2022));
}

QString boundedPrefix(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.toString();
    // A cluster is rarely longer than a few units: look a little past the limit only.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), std::min(text.size(), limit + 64));
    finder.setPosition(limit);
    const qsizetype end = finder.isAtBoundary() ? limit : finder.toPreviousBoundary();
    return text.first(std::max<qsizetype>(end, 0)).toString();
}

} // namespace larkspan::EntryMask
