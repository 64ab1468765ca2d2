#include "ui/ListAccessible.h"

#include "ui/SignalRelay.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace larkspan {

namespace {

const char listClass[] = "QQuickListView";

// The row a list last said it reached: its item, its place and its name.
struct Reached {
    QPointer<QQuickItem> item;
    int index = -1;
    QString name;
};

// Says the row the list's highlight moved to, as selected (a screen reader says its name), and
// the row it left as no longer selected. Only a row that reports itself selected is said (the
// history's selected entry, the app picker's highlighted app); a row made anew for the same place
// and entry (a list that keeps its rows for later makes them again) is not said again.
void sayReached(QQuickItem* list, Reached& reached)
{
    auto* current = list->property("currentItem").value<QQuickItem*>();
    const int index = list->property("currentIndex").toInt();
    QAccessibleInterface* row = current ? QAccessible::queryAccessibleInterface(current) : nullptr;
    if (!row || !row->isValid() || row->state().invisible || !row->state().selected)
        return;
    const QString name = row->text(QAccessible::Name);
    if (index == reached.index && (current == reached.item || name == reached.name))
        return;
    if (reached.item && reached.item != current) {
        QAccessibleEvent left(reached.item.data(), QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&left);
    }
    reached.item = current;
    reached.index = index;
    reached.name = name;
    QAccessibleEvent event(current, QAccessible::SelectionAdd);
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface* listFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(listClass) || QuickAccessibleWrapper::describing(object))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    QAccessibleInterface* quick = item ? QuickAccessibleWrapper::describe(object) : nullptr;
    if (!quick)
        return nullptr;
    // Once the highlight's move is through (the row it reached made and marked).
    auto reached = std::make_shared<Reached>();
    const auto say = [item, reached] { sayReached(item, *reached); };
    relayLater(item, signalOf(item, "currentIndexChanged()"), item, say);
    relayLater(item, signalOf(item, "currentItemChanged()"), item, say);
    return new ListAccessible(item, QAccessible::uniqueId(quick));
}

// Whether `item` lies within `content` (a row, a heading, or an element inside one).
bool within(const QQuickItem* item, const QQuickItem* content)
{
    for (const QQuickItem* up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (up == content)
            return true;
    }
    return false;
}

} // namespace

void ListAccessible::install()
{
    QAccessible::installFactory(&listFactory); // once: the list keeps each factory once
}

QList<QAccessibleInterface*> ListAccessible::ordered() const
{
    QList<QAccessibleInterface*> children;
    QAccessibleInterface* q = quick();
    if (!q)
        return children;
    const int count = q->childCount();
    children.reserve(count);
    for (int i = 0; i < count; ++i)
        children << q->child(i);
    auto* content = item() ? item()->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content)
        return children;
    // The places of the list's rows and headings among its children, and their order on the
    // screen: those the view keeps hidden for later come last.
    struct Placed {
        QAccessibleInterface* iface;
        bool hidden;
        QPointF at;
    };
    QList<qsizetype> slots;
    QList<Placed> placed;
    for (qsizetype i = 0; i < children.size(); ++i) {
        QAccessibleInterface* child = children.at(i);
        auto* childItem = child ? qobject_cast<QQuickItem*>(child->object()) : nullptr;
        if (!within(childItem, content))
            continue;
        slots << i;
        placed.append({child, !childItem->isVisible(), childItem->mapToItem(content, QPointF(0, 0))});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.hidden != b.hidden)
            return b.hidden;
        if (a.at.y() != b.at.y())
            return a.at.y() < b.at.y();
        return a.at.x() < b.at.x();
    });
    for (qsizetype i = 0; i < slots.size(); ++i)
        children[slots.at(i)] = placed.at(i).iface;
    return children;
}

QAccessibleInterface* ListAccessible::child(int index) const
{
    return ordered().value(index, nullptr);
}

int ListAccessible::childCount() const
{
    QAccessibleInterface* q = quick();
    return q ? q->childCount() : 0;
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    const QList<QAccessibleInterface*> children = ordered();
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children.at(i) && children.at(i)->object() == child->object())
            return int(i);
    }
    return -1;
}

} // namespace larkspan
