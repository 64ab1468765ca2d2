#include "ui/ListAccessible.h"

#include <algorithm>

namespace larkspan {

namespace {

const char listClass[] = "QQuickListView";

QAccessibleInterface* listFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(listClass) || QuickAccessibleWrapper::describing(object))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    QAccessibleInterface* quick = item ? QuickAccessibleWrapper::describe(object) : nullptr;
    return quick ? new ListAccessible(item, QAccessible::uniqueId(quick)) : nullptr;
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
