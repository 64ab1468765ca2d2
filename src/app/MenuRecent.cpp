#include "app/MenuRecent.h"

#include "base/TextUnits.h"

#include <algorithm>
#include <vector>

namespace larkspan {

namespace {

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
        while (end < size && !TextUnits::isLineBreak(text.at(end).unicode()))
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
struct Key {
    qint64 when;
    qsizetype index;
    const ClipItem* item;
};

// Newest first, ties in list order: the order of a stable sort by date.
bool newer(const Key& a, const Key& b)
{
    return a.when != b.when ? a.when > b.when : a.index < b.index;
}

bool listed(const ClipItem& item)
{
    return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs(); // no secrets, pictures or files
}

// Adds the entry's title when it has one; true once `out` holds `limit` entries.
bool take(const ClipItem& item, int limit, int maxWidth, QList<MenuRecent::Entry>& out)
{
    QString line = MenuRecent::firstLine(item.text);
    if (line.isEmpty())
        return false;
    if (TextUnits::graphemeCount(line) > maxWidth)
        line = TextUnits::graphemePrefix(line, maxWidth - 1) + QStringLiteral("…");
    out.append({item.id, line});
    return out.size() >= limit;
}

template <typename Items> QList<MenuRecent::Entry> latestEntries(const Items& items, int limit, int width)
{
    using Entry = MenuRecent::Entry;
    QList<Entry> out;
    if (limit < 1)
        return out;
    const int maxWidth = std::max(width, 1);

    // Only the first few are needed, so they are picked with a partial sort on (date, position),
    // widened when blank entries leave too few.
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    qsizetype i = 0;
    for (const ClipItem& item : items) {
        const qsizetype index = i++;
        if (listed(item))
            keys.push_back({item.date.toMSecsSinceEpoch(), index, &item});
    }
    size_t sorted = 0;
    size_t want = std::min(keys.size(), size_t(limit) * 2);
    while (sorted < keys.size()) {
        std::partial_sort(keys.begin() + qsizetype(sorted), keys.begin() + qsizetype(want), keys.end(), newer);
        for (; sorted < want; ++sorted) {
            if (take(*keys[sorted].item, limit, maxWidth, out))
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

QList<MenuRecent::Entry> MenuRecent::entriesArranged(const HistorySequence& items, qsizetype pinned, int limit,
                                                     int width)
{
    QList<Entry> out;
    if (limit < 1)
        return out;
    const int maxWidth = std::max(width, 1);
    pinned = std::clamp(pinned, qsizetype(0), items.size());

    // The pinned entries sorted by (date, position); the others stand in that order already. The
    // two runs are merged as far as the results need.
    std::vector<Key> pins;
    auto it = items.begin();
    for (qsizetype row = 0; row < pinned; ++row, ++it) {
        if (listed(*it))
            pins.push_back({it->date.toMSecsSinceEpoch(), row, &*it});
    }
    std::sort(pins.begin(), pins.end(), newer);
    auto pin = pins.cbegin();
    qsizetype row = pinned;
    const auto end = items.end();
    const auto nextListed = [&] {
        while (it != end && !listed(*it)) {
            ++it;
            ++row;
        }
    };
    nextListed();
    while (pin != pins.cend() || it != end) {
        const bool fromPins =
            it == end || (pin != pins.cend() && newer(*pin, Key{it->date.toMSecsSinceEpoch(), row, &*it}));
        const ClipItem& item = fromPins ? *(pin++)->item : *it;
        if (!fromPins) {
            ++it;
            ++row;
            nextListed();
        }
        if (take(item, limit, maxWidth, out))
            return out;
    }
    return out;
}

} // namespace larkspan
