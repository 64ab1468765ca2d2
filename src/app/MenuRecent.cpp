#include "app/MenuRecent.h"

#include "support/TextUnits.h"

#include <algorithm>

namespace larkspan {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString MenuRecent::firstLine(const QString& text)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && !isLineBreak(text.at(end)))
            ++end;
        qsizetype from = start, to = end;
        while (from < to && isHorizontalSpace(text.at(from)))
            ++from;
        while (to > from && isHorizontalSpace(text.at(to - 1)))
            --to;
        if (to > from)
            return text.mid(from, to - from);
        start = end + 1;
    }
    return {};
}

QList<MenuRecent::Entry> MenuRecent::entries(const QList<ClipItem>& items, int limit, int width)
{
    QList<const ClipItem*> sorted;
    sorted.reserve(items.size());
    for (const ClipItem& item : items)
        sorted.append(&item);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ClipItem* a, const ClipItem* b) { return a->date > b->date; });

    QList<Entry> out;
    if (limit < 1)
        return out;
    const int maxWidth = std::max(width, 1);
    for (const ClipItem* item : sorted) {
        if (item->sensitiveReason || item->imageHash || item->fileURLs)
            continue;
        QString line = firstLine(item->text);
        if (line.isEmpty())
            continue;
        if (TextUnits::graphemeCount(line) > maxWidth)
            line = TextUnits::graphemePrefix(line, maxWidth - 1) + QStringLiteral("…");
        out.append({item->id, line});
        if (out.size() >= limit)
            break;
    }
    return out;
}

} // namespace larkspan
