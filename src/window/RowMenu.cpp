/*
 * Builds the menus of an entry as a tree of `MenuEntry` values and makes that tree showable. The
 * functions in `RowMenu` read a `RowInputs` snapshot and bind each item to a callback on
 * `RowActions`, which therefore has to outlive the menu. `MenuModel::setEntries` then flattens the
 * callbacks into one list and produces two matching descriptions of the tree, one of variant maps
 * and one of `PopupMenuItem`. Both refer to a callback by its index in that list, and a choice
 * comes back as this index through `trigger` or the callback given to the host in `popup`.
 */
#include "window/RowMenu.h"

#include "window/WindowServices.h"

#include <QVariantMap>

namespace larkspan {

// Sets no type, so it relies on the default of `MenuEntry::type` being `action`; `convert` gives
// an id only to entries of that type.
MenuEntry MenuEntry::action(QString title, std::function<void()> run, QString symbol)
{
    MenuEntry e;
    e.title = std::move(title);
    e.run = std::move(run);
    e.symbol = std::move(symbol);
    return e;
}

MenuEntry MenuEntry::separator()
{
    MenuEntry e;
    e.type = Type::separator;
    return e;
}

MenuEntry MenuEntry::submenu(QString title, QList<MenuEntry> children, QString symbol)
{
    MenuEntry e;
    e.type = Type::submenu;
    e.title = std::move(title);
    e.children = std::move(children);
    e.symbol = std::move(symbol);
    return e;
}

MenuEntry MenuEntry::label(QString title)
{
    MenuEntry e;
    e.type = Type::label;
    e.title = std::move(title);
    return e;
}

namespace {

QList<MenuEntry> collectionMenu(const RowInputs& in, RowActions& a)
{
    // The callbacks run after this function has returned, so they hold a pointer and copies of the
    // id and name instead of referring to `in`.
    RowActions* to = &a;
    const QUuid id = in.item.id;
    QList<MenuEntry> items;
    for (const QString& name : in.collections) {
        // An entry in no collection equals none of the names, so nothing is ticked then.
        MenuEntry e = MenuEntry::action(
            name, [to, id, name] { to->assignEntry(id, name); },
            in.item.collection() == name ? QStringLiteral("checkmark") : QString());
        e.checkable = true;
        e.checked = in.item.collection() == name;
        items << e;
    }
    if (!in.collections.isEmpty())
        items << MenuEntry::separator();
    items << MenuEntry::action(QObject::tr("New collection…"), [to, id] { to->newCollectionFor(id); });
    // Offered only to an entry that is in a collection; assigning `std::nullopt` takes it out.
    if (in.item.collection())
        items << MenuEntry::action(QObject::tr("Remove from collection"),
                                   [to, id] { to->assignEntry(id, std::nullopt); });
    return items;
}

QList<MenuEntry> deleteAfterMenu(const RowInputs& in, RowActions& a)
{
    RowActions* to = &a;
    const QUuid id = in.item.id;
    // Makes the callback for one delay in seconds: 86400 is 24 hours of 3600, and 604800 is seven
    // such days. `std::nullopt` stands for no timer, which is how "Keep it" clears one already
    // set.
    auto timer = [to, id](std::optional<double> seconds) {
        return [to, id, seconds] { to->setDeleteTimerFor(id, seconds); };
    };
    QList<MenuEntry> items{MenuEntry::action(QObject::tr("1 hour"), timer(3600)),
                           MenuEntry::action(QObject::tr("1 day"), timer(86400)),
                           MenuEntry::action(QObject::tr("1 week"), timer(604800))};
    if (in.item.expiresAt())
        items << MenuEntry::separator() << MenuEntry::action(QObject::tr("Keep it"), timer(std::nullopt));
    return items;
}

// What this desktop offers in place of a share sheet; empty when nothing fits the entry.
QList<MenuEntry> shareItems(const RowInputs& in, RowActions& a)
{
    RowActions* to = &a;
    const ClipItem& item = in.item;
    const QUuid id = item.id;
    QList<MenuEntry> items;
    switch (item.kind()) {
    case ClipKind::secret: break;
    case ClipKind::image:
        // The picture is fetched while the menu is built, not on the click, and the callback keeps
        // its own `QImage`. A missing or null picture adds no item, which leaves the whole submenu
        // out.
        if (std::optional<QImage> picture = a.pictureOf(id); picture && !picture->isNull()) {
            items << MenuEntry::action(QObject::tr("Save picture…"),
                                       [to, image = *picture] { to->savePicture(image); });
        }
        break;
    case ClipKind::file:
        if (item.fileURLs() && !item.fileURLs()->isEmpty()) {
            // Only the first file is opened, so an entry of three files still gets a single item.
            const QUrl url = QUrl::fromLocalFile(item.fileURLs()->first());
            items << MenuEntry::action(QObject::tr("Open with default application"),
                                       [to, url] { to->openWithDesktop(url); });
        }
        break;
    case ClipKind::link: {
        // Strict parsing refuses stray blanks, hence the trim. Only web addresses get "Open link":
        // "example.com" parses but has an empty scheme, so it can only be saved as text.
        const QUrl url(item.text.toString().trimmed(), QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
            items << MenuEntry::action(QObject::tr("Open link"), [to, url] { to->openWithDesktop(url); });
        items << MenuEntry::action(QObject::tr("Save as text file…"), [to, id] { to->saveTextOf(id); });
        break;
    }
    case ClipKind::email:
    case ClipKind::code:
    case ClipKind::text:
        items << MenuEntry::action(QObject::tr("Save as text file…"), [to, id] { to->saveTextOf(id); });
        break;
    }
    return items;
}

} // namespace

namespace RowMenu {

QList<MenuEntry> contextMenu(const RowInputs& in, RowActions& a)
{
    RowActions* to = &a;
    const ClipItem& item = in.item;
    const QUuid id = item.id;
    QList<MenuEntry> menu;
    // Pictures, files and entries marked sensitive get the plain title. Only the wording differs,
    // the callback is the same.
    const bool editable = !item.imageHash() && !item.fileURLs() && !item.sensitiveReason();
    menu << MenuEntry::action(editable ? QStringLiteral("Preview and edit") : QStringLiteral("Preview"),
                              [to, id] { to->previewEntry(id); });

    const QList<QuickAction> quick = a.quickActionsFor(id);
    // Both separators belong to the quick actions, so an entry without any does not end up with
    // two in a row.
    if (!quick.isEmpty()) {
        menu << MenuEntry::separator();
        for (const QuickAction& q : quick) {
            // The wrapper itself is never an empty function, so the check in `trigger` and `popup`
            // cannot catch an empty `q.run`; it has to be tested inside.
            menu << MenuEntry::action(
                q.title,
                [run = q.run] {
                    if (run)
                        run();
                },
                q.symbol);
        }
        menu << MenuEntry::separator();
    }
    if (in.canCombine) {
        menu << MenuEntry::action(in.inBasket ? QObject::tr("Remove from combine") : QObject::tr("Add to combine"),
                                  [to, id] { to->toggleBasketFor(id); });
    }
    menu << MenuEntry::submenu(QObject::tr("Collection"), collectionMenu(in, a));
    menu << MenuEntry::action(
        item.pinned ? QObject::tr("Unpin") : QObject::tr("Pin to top"), [to, id] { to->togglePinFor(id); },
        item.pinned ? QStringLiteral("pin.slash.fill") : QStringLiteral("pin"));
    menu << MenuEntry::action(item.note() ? QObject::tr("Edit note…") : QObject::tr("Add note…"),
                              [to, id] { to->noteFor(id); });
    // An entry with a sensitive reason is offered no timer here.
    if (!item.sensitiveReason())
        menu << MenuEntry::submenu(QObject::tr("Delete after…"), deleteAfterMenu(in, a));
    if (!in.transforms.isEmpty()) {
        QList<MenuEntry> pasteAs;
        // Titles are worked out from the entry's text now, while the transform is copied into the
        // callback and applied on the click.
        for (const TextTransform& t : in.transforms)
            pasteAs << MenuEntry::action(t.menuTitle(item.text), [to, id, t] { to->transformEntry(id, t); });
        menu << MenuEntry::submenu(QObject::tr("Paste as…"), pasteAs);
    }
    if (QList<MenuEntry> share = shareItems(in, a); !share.isEmpty())
        menu << MenuEntry::submenu(QObject::tr("Share…"), share, QStringLiteral("square.and.arrow.up"));
    if (in.offersIgnoreApp && item.sourceApp()) {
        menu << MenuEntry::action(QObject::tr("Never record copies from ") + *item.sourceApp(),
                                  [to, id] { to->ignoreAppOf(id); });
    }
    menu << MenuEntry::separator();
    MenuEntry del = MenuEntry::action(QObject::tr("Delete"), [to, id] { to->deleteEntry(id); });
    // `convert` passes this flag on in the variant map only; `PopupMenuItem` is not given it.
    del.destructive = true;
    menu << del;
    return menu;
}

QList<MenuEntry> aiMenu(const RowInputs& in, RowActions& a)
{
    RowActions* to = &a;
    const QUuid id = in.item.id;
    QList<MenuEntry> menu;
    if (in.actions.isEmpty())
        return menu;
    // The reason replaces the list only when no action is for images. With one image action among
    // three, all three are listed despite the reason.
    const bool anyForImages =
        std::any_of(in.actions.begin(), in.actions.end(), [](const AIActionItem& x) { return x.isForImages; });
    if (in.unavailableReason && !anyForImages) {
        menu << MenuEntry::label(*in.unavailableReason);
        return menu;
    }
    for (const AIActionItem& action : in.actions)
        menu << MenuEntry::action(action.title, [to, id, action] { to->runAIAction(id, action); });
    return menu;
}

} // namespace RowMenu

// Starts with an empty list instead of a null pointer, so `trigger` can read the size before the
// first `setEntries`.
MenuModel::MenuModel(WindowHost* host, QObject* parent)
    : QObject(parent), m_host(host), m_actions(std::make_shared<const Actions>())
{ }

void MenuModel::setEntries(const QList<MenuEntry>& entries)
{
    // A new list is filled and swapped in, never the old one changed, because a running action or
    // an open popup may still hold the old one. The signal comes last, when entries, items and
    // actions all match.
    auto actions = std::make_shared<Actions>();
    QList<PopupMenuItem> items;
    m_entries = convert(entries, *actions, items);
    m_items = std::move(items);
    m_actions = std::move(actions);
    Q_EMIT entriesChanged();
}

// Numbers the actions depth first across all levels, since the recursion shares `actions`. For
// Preview, a submenu with "1 hour" and "1 day", then Delete, the ids are 0, 1, 2 and 3, and the
// submenu itself has -1.
QVariantList MenuModel::convert(const QList<MenuEntry>& entries, Actions& actions, QList<PopupMenuItem>& items)
{
    // Both tables are indexed by the value of `MenuEntry::Type`, so they must keep its order and
    // grow with it.
    static const char* const types[] = {"action", "separator", "submenu", "label"};
    static const PopupMenuItem::Type itemTypes[] = {PopupMenuItem::Type::action, PopupMenuItem::Type::separator,
                                                    PopupMenuItem::Type::submenu, PopupMenuItem::Type::label};
    QVariantList out;
    for (const MenuEntry& e : entries) {
        PopupMenuItem item;
        item.type = itemTypes[int(e.type)];
        item.title = e.title;
        item.checkable = e.checkable || e.checked;
        item.checked = e.checked;
        item.enabled = e.enabled;
        int id = -1;
        if (e.type == MenuEntry::Type::action) {
            id = int(actions.size());
            // An empty `run` is stored too, which keeps each id equal to its index.
            actions.push_back(e.run);
        }
        item.id = id;
        QVariantMap map;
        map.insert(QStringLiteral("type"), QString::fromLatin1(types[int(e.type)]));
        map.insert(QStringLiteral("title"), e.title);
        map.insert(QStringLiteral("symbol"), e.symbol);
        map.insert(QStringLiteral("checked"), e.checked);
        map.insert(QStringLiteral("destructive"), e.destructive);
        map.insert(QStringLiteral("enabled"), e.enabled);
        map.insert(QStringLiteral("id"), id);
        // Also fills `item.children`, so it must come before `item` is copied into `items`.
        map.insert(QStringLiteral("children"), convert(e.children, actions, item.children));
        out.append(map);
        items.append(item);
    }
    return out;
}

void MenuModel::trigger(int id)
{
    // Turns away the -1 of entries that are not actions, and ids beyond the current list.
    if (id < 0 || size_t(id) >= m_actions->size())
        return;
    // The action may rebuild this menu: run it from the list it belongs to.
    const std::shared_ptr<const Actions> actions = m_actions;
    if (const std::function<void()>& run = (*actions)[size_t(id)])
        run();
}

bool MenuModel::popup(const QPointF& globalPos, QWindow* parent)
{
    if (!m_host || m_items.isEmpty())
        return false;
    // Counts open popups, so `openChanged` is emitted only when the first opens and the last
    // closes. Counting before `showMenu` keeps the balance even if the host answers during that
    // call.
    ++m_open;
    if (m_open == 1)
        Q_EMIT openChanged();
    // The actions of the menu as it opens: a menu built meanwhile (the history changed, another row's
    // menu was asked for) does not change what this one's items do.
    std::shared_ptr<const Actions> actions = m_actions;
    // The host has to call back once per menu, also when nothing was chosen, or the count never
    // returns to zero. The chosen action runs before the count drops, so the menu still counts as
    // open meanwhile.
    m_host->showMenu(m_items, globalPos.toPoint(), parent, this, [this, actions](std::optional<int> chosen) {
        if (chosen && *chosen >= 0 && size_t(*chosen) < actions->size()) {
            if (const std::function<void()>& run = (*actions)[size_t(*chosen)])
                run();
        }
        --m_open;
        if (m_open == 0)
            Q_EMIT openChanged();
        Q_EMIT closed();
    });
    return true;
}

} // namespace larkspan
