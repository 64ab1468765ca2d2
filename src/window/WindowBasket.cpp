/*
 * Keeps the ticked entries as an ordered list of ids and turns them into bulk actions on the
 * history. The ticks change through setIds(), which sends basketChanged for the properties derived
 * from them. Actions fetch the entries through resolved() or the narrower combinable(), so they
 * may work on fewer entries than count() reports. The bulk menu calls back through the private
 * MenuTarget methods. Alongside, noteSeveralPaste() feeds single pastes to a tip until the
 * settings mark it as done.
 */
#include "window/WindowBasket.h"

#include "base/Clock.h"
#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "store/ClipboardStore.h"
#include "window/FileExport.h"
#include "window/WindowServices.h"

namespace larkspan {

WindowBasket::WindowBasket(ClipboardStore& store, AppSettings& settings, const PasteStack& pasteStack, Clock& clock,
                           PasteRoad& pasteRoad, WindowHost& host, QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings), m_pasteStack(pasteStack), m_clock(clock),
      m_pasteRoad(pasteRoad), m_host(host), m_menu(std::make_unique<MenuModel>())
{
    // The tip's text contains the paste stack's shortcut, so it has to be read again when the keys
    // change.
    connect(&settings, &AppSettings::shortcutsChanged, this, &WindowBasket::severalTipTextChanged);
    connect(&settings, &AppSettings::hotKeyChanged, this, &WindowBasket::severalTipTextChanged);
}

WindowBasket::~WindowBasket() = default;

void WindowBasket::setIds(const QList<QUuid>& ids)
{
    if (m_ids == ids)
        return;
    m_ids = ids;
    Q_EMIT basketChanged();
}

void WindowBasket::toggle(const ClipItem& item)
{
    QList<QUuid> ids = m_ids;
    // removeOne() returns false when the id was not ticked. A new tick goes to the end, so
    // unticking A in A, B, C and ticking it again gives B, C, A, which is also the order of
    // combining.
    if (!ids.removeOne(item.id))
        ids.append(item.id);
    setIds(ids);
}

void WindowBasket::toggleEntry(const QString& id)
{
    if (const std::optional<ClipItem> item = m_store.item(QUuid(id)))
        toggle(*item);
}

QStringList WindowBasket::basketTexts() const
{
    QStringList ids;
    for (const QUuid& id : m_ids)
        ids.append(id.toString(QUuid::WithoutBraces));
    return ids;
}

QString WindowBasket::text() const
{
    return tr("%1 to combine").arg(count());
}

void WindowBasket::setJoiner(Joiner joiner)
{
    if (m_joiner == joiner)
        return;
    m_joiner = joiner;
    Q_EMIT joinerChanged();
}

QStringList WindowBasket::joinerTitles()
{
    // An entry's position here serves as joinerIndex, so the order must match the numeric values
    // of Joiner.
    return {toString(Joiner::newline), toString(Joiner::blankLine), toString(Joiner::comma), toString(Joiner::space)};
}

void WindowBasket::setJoinerIndex(int index)
{
    // Keeps an index such as -1 from being cast to a Joiner. The upper bound relies on space
    // having the highest value.
    if (index >= 0 && index <= int(Joiner::space))
        setJoiner(Joiner(index));
}

QList<ClipItem> WindowBasket::resolved() const
{
    return BasketActions::items(m_ids, [this](const QUuid& id) { return m_store.item(id); });
}

QList<ClipItem> WindowBasket::combinable() const
{
    return BasketActions::combinableItems(resolved());
}

void WindowBasket::combine()
{
    const QList<ClipItem> items = combinable();
    // Cleared before the size check, so the ticks go even when fewer than two entries can still be
    // combined. The items were fetched first and are not affected.
    setIds({});
    if (items.size() < 2)
        return;
    m_pasteRoad.select(ClipItem::create(BasketActions::exportText(items, separator(m_joiner)), m_clock.now()));
}

void WindowBasket::compare()
{
    const QList<ClipItem> items = combinable();
    // canCompare counts ticks, but this counts entries that can still be combined, so it may stop
    // here; the ticks are then kept, unlike in combine().
    if (items.size() != 2)
        return;
    Q_EMIT compareWanted(ComparePair{items[0], items[1]});
    setIds({});
}

void WindowBasket::buildMenu()
{
    const QList<ClipItem> all = resolved();
    m_menu->setEntries(BasketActions::menu(BasketActions::combinableItems(all), all, m_store.collections(), *this));
}

void WindowBasket::pinTicked(bool pin)
{
    for (const ClipItem& item : combinable()) {
        // The store only offers a toggle: without this test, pinning a mixed selection would unpin
        // the entries already pinned.
        if (item.pinned != pin)
            m_store.togglePin(item);
    }
}

void WindowBasket::assignTicked(const std::optional<QString>& collection)
{
    for (const ClipItem& item : combinable())
        m_store.assign(item, collection);
}

void WindowBasket::saveTicked()
{
    save(combinable());
}

void WindowBasket::deleteTicked()
{
    // Uses resolved(), so ticked entries that can no longer be combined are deleted too.
    for (const ClipItem& item : resolved())
        m_store.deleteItem(item);
    setIds({});
}

void WindowBasket::save(const QList<ClipItem>& items)
{
    const QByteArray text = BasketActions::exportText(items, separator(m_joiner)).toUtf8();
    const std::optional<QString> problem = FileExport::save(
        [this](const QString& name, const QString& filter) { return m_host.chooseSavePath(name, filter); },
        tr("Larkspan entries.txt"), tr("Text files (*.txt)"), text);
    // A value here is the sentence to show the user. The ticks stay as they are, whether or not
    // saving worked.
    if (problem)
        Q_EMIT failed(*problem);
}

// --- The paste-several tip -----------------------------------------------------------------------

void WindowBasket::setShowSeveralTip(bool show)
{
    if (m_showSeveralTip == show)
        return;
    m_showSeveralTip = show;
    Q_EMIT showSeveralTipChanged();
}

void WindowBasket::noteSeveralPaste()
{
    // Pastes made in these states are not recorded at all, so they do not bring the tip closer: it
    // is done or showing, or the user already has the stack on or two entries ticked.
    if (m_settings.pasteSeveralTipDone() || m_showSeveralTip || m_pasteStack.isActive() || m_ids.size() >= 2)
        return;
    if (m_severalTip.record(m_clock.now()))
        setShowSeveralTip(true);
}

QString WindowBasket::severalTipText() const
{
    const QString keys = m_settings.shortcut(ShortcutAction::pasteStack).displayText();
    return tr("A paste stack pastes them one after another with %1: start it from the tray icon’s right-click menu. "
              "Or tick entries here and Combine them into one paste.")
        .arg(keys);
}

void WindowBasket::severalTipShowMe()
{
    setShowSeveralTip(false);
    m_settings.setPasteSeveralTipDone(true);
    Q_EMIT helpWanted();
}

void WindowBasket::severalTipClose()
{
    setShowSeveralTip(false);
    m_settings.setPasteSeveralTipDone(true);
}

} // namespace larkspan
