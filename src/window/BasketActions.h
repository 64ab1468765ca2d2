#pragma once

#include "store/ClipItem.h"
#include "window/RowMenu.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace larkspan::BasketActions {

// The entries for ticked ids, in tick order: for each id the first entry with it; ids whose
// entry is gone are skipped.
QList<ClipItem> items(const QList<QUuid>& ids, const QList<ClipItem>& entries);
// The same, looked up by id (the store's index).
QList<ClipItem> items(const QList<QUuid>& ids, const std::function<std::optional<ClipItem>(const QUuid&)>& lookup);

// Whether an entry may be combined: text only, no picture, no files, no secret.
bool combinable(const ClipItem& item);
// The ticked entries that may still be combined, in tick order. An entry can turn into a secret
// (an edit) after it was ticked: every operation resolves through this, never through the ticks.
QList<ClipItem> combinableItems(const QList<ClipItem>& resolved);

// The texts joined by `separator`, nothing before the first or after the last.
QString exportText(const QList<ClipItem>& items, const QString& separator);

// The bulk menu's pin item: pins when any entry is unpinned, else unpins.
bool pinTarget(const QList<ClipItem>& items);
QString pinTitle(const QList<ClipItem>& items);
QString deleteTitle(const QList<ClipItem>& items);

// What the bulk menu's items do (the basket); it must outlive the menu's entries.
class MenuTarget {
public:
    virtual ~MenuTarget() = default;
    virtual void pinTicked(bool pin) = 0;
    virtual void assignTicked(const std::optional<QString>& collection) = 0;
    virtual void saveTicked() = 0;
    virtual void deleteTicked() = 0;
};
// The bulk menu over the resolved ticked entries (`combinable` for pin, collection and save;
// `all` for delete) and the store's collection names.
QList<MenuEntry> menu(const QList<ClipItem>& combinable, const QList<ClipItem>& all, const QStringList& collections,
                      MenuTarget& target);

} // namespace larkspan::BasketActions
