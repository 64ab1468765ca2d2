/*
 * Describes a list row to assistive technologies, reading the live item whenever it is asked.
 * Name, role and selection come from the item's Accessible attached object, children from the
 * items it lists, and actions from its list of names. The factory answers only for items that
 * declare that list and returns null for others, so that Qt goes on to its other factories. The
 * item is held by a guarded pointer, because an interface can outlive it; what reads the item
 * tests the pointer first.
 */
#include "ui/NamedActionsAccessible.h"

#include <QQmlListReference>
#include <QQuickWindow>

namespace larkspan {

namespace {

// These must match the QML declarations letter for letter: they are looked up at run time, so a
// misspelling fails silently instead of breaking the build.
const char actionNamesProperty[] = "accessibleActionNames";
const char triggeredSignal[] = "accessibleActionTriggered";
const char partsProperty[] = "accessibleParts";

// The elements assistive technologies see in `item`: itself when it is one, else those within it.
void collectElements(QQuickItem* item, QList<QAccessibleInterface*>& out)
{
    if (!item || !item->isVisible())
        return;
    // The first described item on a branch is taken and the walk stops there, so nothing inside it
    // is listed a second time. One that reports itself invisible is passed over and its children
    // are searched instead.
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item)) {
        if (!iface->state().invisible) {
            out << iface;
            return;
        }
    }
    for (QQuickItem* child : item->childItems())
        collectElements(child, out);
}

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!NamedActionsAccessible::offersNamedActions(object))
        return nullptr;
    // The static cast holds because offersNamedActions() accepts only objects that are a
    // QQuickItem.
    return new NamedActionsAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

NamedActionsAccessible::NamedActionsAccessible(QQuickItem* item) : QAccessibleObject(item), m_item(item) { }

void NamedActionsAccessible::install()
{
    // Qt Quick's own factory answers for the class QQuickItem, which the search by class reaches
    // only after the row's own (QML) class, where this one answers: the row is always described
    // here, whichever factory was installed first.
    QAccessible::installFactory(&factory); // once: the list keeps each factory once
}

bool NamedActionsAccessible::offersNamedActions(const QObject* object)
{
    const auto* item = qobject_cast<const QQuickItem*>(object);
    // The meta-object knows declared properties only; one added with setProperty() at run time
    // does not count.
    return item && item->metaObject()->indexOfProperty(actionNamesProperty) >= 0;
}

QObject* NamedActionsAccessible::attached() const
{
    if (!item())
        return nullptr;
    // Qt Quick makes the attached object a child of the item, and its class is private to Qt, so
    // it is found by class name.
    for (QObject* child : item()->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

QVariant NamedActionsAccessible::attachedValue(const char* name) const
{
    QObject* a = attached();
    return a ? a->property(name) : QVariant();
}

bool NamedActionsAccessible::isValid() const
{
    return item() != nullptr;
}

QWindow* NamedActionsAccessible::window() const
{
    return item() ? item()->window() : nullptr;
}

QAccessibleInterface* NamedActionsAccessible::parent() const
{
    if (!item())
        return nullptr;
    // The nearest ancestor that assistive technologies see, else the window.
    for (QQuickItem* up = item()->parentItem(); up; up = up->parentItem()) {
        // The content item is the window's root, so the search ends there and the window itself
        // becomes the parent.
        if (QQuickWindow* w = item()->window(); w && up == w->contentItem())
            break;
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(up))
            return iface;
    }
    return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
}

QList<QAccessibleInterface*> NamedActionsAccessible::parts() const
{
    QList<QAccessibleInterface*> out;
    if (!item() || item()->metaObject()->indexOfProperty(partsProperty) < 0)
        return out;
    QQmlListReference list(item(), partsProperty);
    // An entry that is not an item casts to null, which collectElements() skips.
    for (qsizetype i = 0; i < list.count(); ++i)
        collectElements(qobject_cast<QQuickItem*>(list.at(i)), out);
    return out;
}

QAccessibleInterface* NamedActionsAccessible::child(int index) const
{
    // The list is built anew for each call, so indexes follow what is visible now; value() gives
    // null for an index out of range.
    return parts().value(index, nullptr);
}

int NamedActionsAccessible::childCount() const
{
    return int(parts().size());
}

int NamedActionsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    return int(parts().indexOf(const_cast<QAccessibleInterface*>(child)));
}

QAccessibleInterface* NamedActionsAccessible::childAt(int x, int y) const
{
    // The coordinates are the screen's, as in rect(). Where parts overlap the first listed wins,
    // and null means that no part is there.
    for (QAccessibleInterface* part : parts())
        if (part->rect().contains(x, y))
            return part;
    return nullptr;
}

QString NamedActionsAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: return attachedValue("name").toString();
    case QAccessible::Description: return attachedValue("description").toString();
    default: return {};
    }
}

QAccessible::Role NamedActionsAccessible::role() const
{
    const QVariant value = attachedValue("role");
    // A role of 0 counts as unset, like a missing attached object, and the row is then a button.
    return value.isValid() && value.toInt() != 0 ? QAccessible::Role(value.toInt()) : QAccessible::Button;
}

QAccessible::State NamedActionsAccessible::state() const
{
    QAccessible::State s;
    if (!item())
        return s;
    s.focusable = item()->activeFocusOnTab() || item()->isFocusScope();
    s.focused = item()->hasActiveFocus();
    s.invisible = !item()->isVisible();
    s.selectable = true;
    s.selected = attachedValue("selected").toBool();
    return s;
}

QRect NamedActionsAccessible::rect() const
{
    if (!item() || !item()->window())
        return {};
    // The size is taken after mapping, so an item's scale counts. An unscaled item of 200 by 40 at
    // (10, 50) in a window whose contents start at (300, 100) gives a 200 by 40 rectangle at (310,
    // 150).
    const QRectF scene = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
    const QPoint topLeft = item()->window()->mapToGlobal(scene.topLeft().toPoint());
    return QRect(topLeft, scene.size().toSize());
}

void* NamedActionsAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the pointer turns into void*: the action interface is the second
    // base and lies at another address than the object's start.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
}

QStringList NamedActionsAccessible::actionNames() const
{
    if (!item())
        return {};
    // Press comes first: a row naming "Pin" and "Delete" offers three actions.
    return QStringList{pressAction()} + item()->property(actionNamesProperty).toStringList();
}

QString NamedActionsAccessible::localizedActionName(const QString& name) const
{
    return name == pressAction() ? QAccessibleActionInterface::localizedActionName(name) : name;
}

QString NamedActionsAccessible::localizedActionDescription(const QString& name) const
{
    return name == pressAction() ? QAccessibleActionInterface::localizedActionDescription(name) : name;
}

void NamedActionsAccessible::doAction(const QString& name)
{
    if (!item())
        return;
    if (name == pressAction()) {
        // What the row's `Accessible.onPressAction` handles.
        if (QObject* a = attached())
            QMetaObject::invokeMethod(a, "pressAction");
        return;
    }
    // The names are read again here, so a name the row has since dropped does nothing. Invoking a
    // signal by its name emits it.
    if (item()->property(actionNamesProperty).toStringList().contains(name))
        QMetaObject::invokeMethod(item(), triggeredSignal, Q_ARG(QString, name));
}

QStringList NamedActionsAccessible::keyBindingsForAction(const QString&) const
{
    return {};
}

} // namespace larkspan
