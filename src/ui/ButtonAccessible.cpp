#include "ui/ButtonAccessible.h"

#include <QQuickWindow>

namespace larkspan {

namespace {

// The class every Qt Quick Controls button derives from; the factory is asked for each class of
// an object in turn, from its own up, and Qt Quick's answers only at QQuickItem.
const char buttonClass[] = "QQuickAbstractButton";

QObject* buttonAttached(const QQuickItem* item)
{
    if (!item)
        return nullptr;
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

QAccessibleInterface* buttonFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(buttonClass))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return nullptr;
    if (QObject* attached = buttonAttached(item); attached && attached->property("ignored").toBool())
        return nullptr;
    return new ButtonAccessible(item);
}

} // namespace

ButtonAccessible::ButtonAccessible(QQuickItem* item) : QAccessibleObject(item), m_item(item) { }

void ButtonAccessible::install()
{
    QAccessible::installFactory(&buttonFactory); // once: the list keeps each factory once
}

QVariant ButtonAccessible::attachedValue(const char* name) const
{
    QObject* attached = buttonAttached(item());
    return attached ? attached->property(name) : QVariant();
}

bool ButtonAccessible::checkable() const
{
    return item() && item()->property("checkable").toBool();
}

bool ButtonAccessible::isValid() const
{
    return item() != nullptr;
}

QWindow* ButtonAccessible::window() const
{
    return item() ? item()->window() : nullptr;
}

QAccessibleInterface* ButtonAccessible::parent() const
{
    if (!item())
        return nullptr;
    // The nearest ancestor that assistive technologies see, else the window.
    for (QQuickItem* up = item()->parentItem(); up; up = up->parentItem()) {
        if (QQuickWindow* w = item()->window(); w && up == w->contentItem())
            break;
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(up))
            return iface;
    }
    return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
}

// A button is read as one element: its label and icon are not read separately.
QAccessibleInterface* ButtonAccessible::child(int) const
{
    return nullptr;
}

int ButtonAccessible::childCount() const
{
    return 0;
}

int ButtonAccessible::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* ButtonAccessible::childAt(int, int) const
{
    return nullptr;
}

QString ButtonAccessible::text(QAccessible::Text t) const
{
    if (!item())
        return {};
    switch (t) {
    case QAccessible::Name: {
        const QString name = attachedValue("name").toString();
        return name.isEmpty() ? item()->property("text").toString() : name;
    }
    case QAccessible::Description: return attachedValue("description").toString();
    default: return {};
    }
}

QAccessible::Role ButtonAccessible::role() const
{
    if (!item())
        return QAccessible::NoRole;
    const QVariant value = attachedValue("role");
    if (value.isValid() && value.toInt() != 0)
        return QAccessible::Role(value.toInt());
    // Before the controls describe themselves (they do once assistive technologies are active).
    if (item()->inherits("QQuickTabButton"))
        return QAccessible::PageTab;
    if (item()->inherits("QQuickRadioButton"))
        return QAccessible::RadioButton;
    return checkable() ? QAccessible::CheckBox : QAccessible::Button;
}

QAccessible::State ButtonAccessible::state() const
{
    QAccessible::State s;
    QQuickItem* it = item();
    if (!it)
        return s;
    s.invisible = !it->isVisible() || qFuzzyIsNull(it->opacity()) || !it->window() || !it->window()->isVisible();
    s.disabled = !it->isEnabled();
    s.focusable = it->activeFocusOnTab();
    s.focused = it->hasActiveFocus();
    s.pressed = it->property("pressed").toBool();
    s.checkable = checkable();
    s.checked = s.checkable && it->property("checked").toBool();
    s.selected = attachedValue("selected").toBool();
    s.defaultButton = attachedValue("defaultButton").toBool();
    return s;
}

QRect ButtonAccessible::rect() const
{
    if (!item() || !item()->window())
        return {};
    const QRectF scene = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
    const QPoint topLeft = item()->window()->mapToGlobal(scene.topLeft().toPoint());
    return QRect(topLeft, scene.size().toSize());
}

void* ButtonAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
}

QStringList ButtonAccessible::actionNames() const
{
    QStringList names{pressAction()};
    if (checkable())
        names << toggleAction();
    if (item() && item()->activeFocusOnTab())
        names << setFocusAction();
    return names;
}

void ButtonAccessible::doAction(const QString& name)
{
    QQuickItem* it = item();
    if (!it || !it->isEnabled() || !it->isVisible())
        return;
    if (name == setFocusAction()) {
        it->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    if (name != pressAction() && name != toggleAction())
        return;
    // As a click does: a checkable button changes its state first (one of an exclusive group,
    // such as a tab, only ever turns on), then says it was toggled and clicked.
    if (checkable()) {
        const bool exclusive = it->property("autoExclusive").toBool();
        const bool checked = it->property("checked").toBool();
        if (!(exclusive && checked)) {
            it->setProperty("checked", !checked);
            QMetaObject::invokeMethod(it, "toggled");
        }
    }
    QMetaObject::invokeMethod(it, "clicked");
}

QStringList ButtonAccessible::keyBindingsForAction(const QString&) const
{
    return {};
}

} // namespace larkspan
