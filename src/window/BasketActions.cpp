/*
 * Resolves ticked ids to entries, narrows them to the ones that may be combined, and makes the
 * joined text, the titles and the bulk menu from them. Ids pass through items and the result
 * through combinableItems; the narrower list is meant for the joined text and the pin title, the
 * wider one for the delete title. Nothing here keeps state or changes an entry: a menu item only
 * calls the target the menu was built with.
 */
#include "window/BasketActions.h"

#include <QObject>

#include <algorithm>

namespace larkspan::BasketActions {

// Scans the entries from the start for each id, so the cost grows with ids times entries; an id
// given twice yields its entry twice.
QList<ClipItem> items(const QList<QUuid>& ids, const QList<ClipItem>& entries)
{
    QList<ClipItem> out;
    for (const QUuid& id : ids) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const ClipItem& e) { return e.id == id; });
        if (it != entries.end())
            out.append(*it);
    }
    return out;
}

QList<ClipItem> items(const QList<QUuid>& ids, const std::function<std::optional<ClipItem>(const QUuid&)>& lookup)
{
    QList<ClipItem> out;
    for (const QUuid& id : ids) {
        if (std::optional<ClipItem> item = lookup(id))
            out.append(*item);
    }
    return out;
}

bool combinable(const ClipItem& item)
{
    return !item.imageHash() && !item.fileURLs() && !item.sensitiveReason();
}

QList<ClipItem> combinableItems(const QList<ClipItem>& resolved)
{
    QList<ClipItem> out;
    std::copy_if(resolved.begin(), resolved.end(), std::back_inserter(out), combinable);
    return out;
}

QString exportText(const QList<ClipItem>& items, const QString& separator)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const ClipItem& item : items)
        texts << item.text;
    return texts.join(separator);
}

// One pinned and one unpinned entry give true, so a mixed choice is pinned first. An empty list
// gives false.
bool pinTarget(const QList<ClipItem>& items)
{
    return std::any_of(items.begin(), items.end(), [](const ClipItem& i) { return !i.pinned; });
}

QString pinTitle(const QList<ClipItem>& items)
{
    const bool one = items.size() == 1;
    if (pinTarget(items))
        return one ? QObject::tr("Pin") : QObject::tr("Pin all");
    return one ? QObject::tr("Unpin") : QObject::tr("Unpin all");
}

QString deleteTitle(const QList<ClipItem>& items)
{
    if (items.size() == 1)
        return QObject::tr("Delete entry");
    return QObject::tr("Delete %1 entries").arg(items.size());
}

QList<MenuEntry> menu(const QList<ClipItem>& combinable, const QList<ClipItem>& all, const QStringList& collections,
                      MenuTarget& target)
{
    MenuTarget* to = &target;
    QList<MenuEntry> out;
    // Fixed while the menu is built, so a click does what the title said even if pins have changed
    // since.
    const bool pin = pinTarget(combinable);
    out << MenuEntry::action(pinTitle(combinable), [to, pin] { to->pinTicked(pin); });
    QList<MenuEntry> add;
    for (const QString& name : collections)
        add << MenuEntry::action(name, [to, name] { to->assignTicked(name); });
    const bool anyInCollection =
        std::any_of(combinable.begin(), combinable.end(), [](const ClipItem& i) { return i.collection().has_value(); });
    if (anyInCollection) {
        add << MenuEntry::separator()
            << MenuEntry::action(QObject::tr("Remove from collection"), [to] { to->assignTicked(std::nullopt); });
    }
    out << MenuEntry::submenu(QObject::tr("Add to collection"), add);
    out << MenuEntry::action(QObject::tr("Save as text file…"), [to] { to->saveTicked(); });
    out << MenuEntry::separator();
    // Counts every resolved entry: with two texts and a picture ticked, the pin item covers two
    // and this title reads "Delete 3 entries".
    MenuEntry del = MenuEntry::action(deleteTitle(all), [to] { to->deleteTicked(); });
    del.destructive = true;
    out << del;
    return out;
}

} // namespace larkspan::BasketActions
