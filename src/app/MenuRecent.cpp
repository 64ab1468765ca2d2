#include "app/MenuRecent.h"

#include "base/TextUnits.h"

#include <algorithm>
#include <vector>

namespace larkspan {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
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

namespace {

// The history is read in place, in one pass: a copy of 100,000 entries per menu refresh would cost
// more than the pick itself.
template <typename Items> QList<MenuRecent::Entry> latestEntries(const Items& items, int limit, int width)
{
    using Entry = MenuRecent::Entry;
    QList<Entry> out;
    if (limit < 1)
        return out;
    const int maxWidth = std::max(width, 1);

    // Newest first, ties in list order: the order of a stable sort by date. Only the first few are
    // needed, so they are picked with a partial sort on (date, position), widened when blank
    // entries leave too few.
    struct Key {
        qint64 when;
        qsizetype index;
        const ClipItem* item;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    qsizetype i = 0;
    for (const ClipItem& item : items) {
        const qsizetype index = i++;
        if (item.sensitiveReason || item.imageHash || item.fileURLs)
            continue; // secrets are left out entirely, as are pictures and files
        keys.push_back({item.date.toMSecsSinceEpoch(), index, &item});
    }
    const auto newer = [](const Key& a, const Key& b) {
        return a.when != b.when ? a.when > b.when : a.index < b.index;
    };
    size_t sorted = 0;
    size_t want = std::min(keys.size(), size_t(limit) * 2);
    while (sorted < keys.size()) {
        std::partial_sort(keys.begin() + qsizetype(sorted), keys.begin() + qsizetype(want), keys.end(), newer);
        for (; sorted < want; ++sorted) {
            const ClipItem& item = *keys[sorted].item;
            QString line = MenuRecent::firstLine(item.text);
            if (line.isEmpty())
                continue;
            if (TextUnits::graphemeCount(line) > maxWidth)
                line = TextUnits::graphemePrefix(line, maxWidth - 1) + QStringLiteral("…");
            out.append({item.id, line});
            if (out.size() >= limit)
                return out;
        }
        want = std::min(keys.size(), want * 2);
    }
    return out;
}

} // namespace

QList<MenuRecent::Entry> MenuRecent::entries(const QList<ClipItem>& items, int limit, int width)
{
    return latestEntries(items, limit, width);
}

QList<MenuRecent::Entry> MenuRecent::entries(const HistorySequence& items, int limit, int width)
{
    return latestEntries(items, limit, width);
}

} // namespace larkspan
