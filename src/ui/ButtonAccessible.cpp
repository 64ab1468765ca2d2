#include "ui/ButtonAccessible.h"

#include "ui/SignalRelay.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace larkspan {

namespace {

// The class every Qt Quick Controls button derives from. The search for an object's description
// asks each factory for each of its classes in turn, from its own up; Qt Quick's factory answers
// only at QQuickItem, after this one.
const char buttonClass[] = "QQuickAbstractButton";
// A button that opens and closes what it shows (a disclosure) declares whether it is open.
const char expandedProperty[] = "expanded";

void sayStateChanged(QQuickItem* item, QAccessible::State changed)
{
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

QMetaProperty expandedOf(const QQuickItem* item)
{
    const int index = item->metaObject()->indexOfProperty(expandedProperty);
    return index >= 0 ? item->metaObject()->property(index) : QMetaProperty();
}

QAccessibleInterface* buttonFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(buttonClass) || QuickAccessibleWrapper::describing(object))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return nullptr;
    // A button Qt Quick leaves out (not accessible, ignored) stays out.
    QAccessibleInterface* quick = QuickAccessibleWrapper::describe(object);
    if (!quick)
        return nullptr;
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        sayStateChanged(item, changed);
    });
    if (const QMetaProperty expanded = expandedOf(item); expanded.isValid()) {
        relayLater(item, expanded.notifySignal(), item, [item] {
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            sayStateChanged(item, changed);
        });
    }
    return new ButtonAccessible(item, QAccessible::uniqueId(quick));
}

} // namespace

void ButtonAccessible::install()
{
    QAccessible::installFactory(&buttonFactory); // once: the list keeps each factory once
}

QAccessibleActionInterface* ButtonAccessible::quickActions() const
{
    QAccessibleInterface* q = quick();
    return q ? q->actionInterface() : nullptr;
}

bool ButtonAccessible::checkable() const
{
    return item() && item()->property("checkable").toBool();
}

QAccessible::State ButtonAccessible::state() const
{
    QAccessible::State s = QuickAccessibleWrapper::state();
    if (!item())
        return s;
    // An item is enabled only while every item holding it is.
    if (!item()->isEnabled())
        s.disabled = true;
    // A button the keys never stop at (one that leaves them where they were when clicked) takes
    // no focus.
    if (item()->property("focusPolicy").toInt() == Qt::NoFocus)
        s.focusable = false;
    if (const QMetaProperty expanded = expandedOf(item()); expanded.isValid()) {
        s.expandable = true;
        s.expanded = expanded.read(item()).toBool();
        s.collapsed = !s.expanded;
    }
    return s;
}

void* ButtonAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return QuickAccessibleWrapper::interface_cast(type);
}

QStringList ButtonAccessible::actionNames() const
{
    // The first is the one a screen reader performs by default.
    QStringList names = checkable() ? QStringList{toggleAction(), pressAction()} : QStringList{pressAction()};
    if (QAccessibleActionInterface* actions = quickActions())
        for (const QString& name : actions->actionNames())
            if (!names.contains(name))
                names << name;
    return names;
}

void ButtonAccessible::doAction(const QString& name)
{
    if (name == pressAction() || (name == toggleAction() && checkable())) {
        click();
        return;
    }
    if (QAccessibleActionInterface* actions = quickActions())
        actions->doAction(name);
}

QStringList ButtonAccessible::keyBindingsForAction(const QString& name) const
{
    QAccessibleActionInterface* actions = quickActions();
    return actions ? actions->keyBindingsForAction(name) : QStringList();
}

void ButtonAccessible::click()
{
    QQuickItem* item = this->item();
    if (!item || !item->isEnabled() || !item->isVisible() || !item->window() || !item->window()->isVisible())
        return;
    // The Space key, given to the button itself (not to whatever has the focus): the button runs
    // what a key click runs, its check state, exclusive group, action and handlers included.
    const QPointer<QQuickItem> button(item);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &press);
    if (!button)
        return;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &release);
}

} // namespace larkspan
