/*
 * Picks the history entries and texts that automation requests may be given. isUsableText() is the
 * one test behind the four lookups, so a kind of entry that must stay out has to be ruled out
 * there.
 */
#include "shortcuts/ClipboardQueries.h"

#include <QLocale>

#include <algorithm>

namespace larkspan::ClipboardQueries {

bool isUsableText(const ClipItem& item)
{
    return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs();
}

QList<ClipItem> usableText(const QList<ClipItem>& items)
{
    QList<ClipItem> out;
    for (const ClipItem& item : items)
        if (isUsableText(item))
            out.append(item);
    return out;
}

std::optional<QString> latest(const QList<ClipItem>& items)
{
    const ClipItem* newest = nullptr;
    for (const ClipItem& item : items) {
        // Strictly newer only: among equal dates the first in history order stays.
        if (isUsableText(item) && (!newest || item.date > newest->date))
            newest = &item;
    }
    return newest ? std::optional<QString>(newest->text) : std::nullopt;
}

std::optional<ClipItem> nth(const QList<ClipItem>& items, qint64 number)
{
    // Checked before the subtraction and the index: with 5 entries, 1 to 5 pass, while 0, -1 and 6
    // give none.
    if (number < 1 || number > items.size())
        return std::nullopt;
    const ClipItem& item = items.at(qsizetype(number - 1));
    return isUsableText(item) ? std::optional<ClipItem>(item) : std::nullopt;
}

QStringList search(const QList<ClipItem>& items, const QString& query, qint64 limit)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QLocale locale;
    const QString needle = locale.toLower(trimmed);
    // A limit of 0 or -3 becomes 1 and 200 becomes 50, so the loop below can find at least one
    // text.
    const qsizetype count = qsizetype(std::clamp<qint64>(limit, 1, kMaxSearchResults));
    QStringList out;
    for (const ClipItem& item : items) {
        if (out.size() >= count)
            break;
        if (isUsableText(item) && locale.toLower(item.text).contains(needle))
            out.append(item.text);
    }
    return out;
}

} // namespace larkspan::ClipboardQueries
