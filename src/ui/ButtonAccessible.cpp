#include "ui/ButtonAccessible.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <utility>

namespace larkspan {

namespace {

// The class every Qt Quick Controls button derives from. The search for an object's description
// asks each factory for each of its classes in turn, from its own up; Qt Quick's factory answers
// only at QQuickItem, after this one.
const char buttonClass[] = "QQuickAbstractButton";

// The button whose Qt Quick description is being made: the factory declines it meanwhile.
QObject* resolvingButton = nullptr;

void sayEnabledChanged(QQuickItem* item)
{
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface* buttonFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(buttonClass) || object == resolvingButton)
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return nullptr;
    // Qt Quick's own description, made by the ordinary search (which asks this factory again and is
    // declined); the cache keeps it under an id of its own, and the button's entry then points to
    // the wrapper returned here. A button Qt Quick leaves out (not accessible, ignored) stays out.
    QObject* outer = std::exchange(resolvingButton, object);
    QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
    resolvingButton = outer;
    if (!quick)
        return nullptr;
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] { sayEnabledChanged(item); });
    return new ButtonAccessible(item, QAccessible::uniqueId(quick));
}

} // namespace

ButtonAccessible::ButtonAccessible(QQuickItem* item, QAccessible::Id quickId) : m_item(item), m_quickId(quickId) { }

ButtonAccessible::~ButtonAccessible()
{
    // The cache deletes the wrapper (when the button goes, or at the end); Qt Quick's description
    // goes with it. Deleting an id the cache no longer has does nothing.
    QAccessible::deleteAccessibleInterface(m_quickId);
}

void ButtonAccessible::install()
{
    QAccessible::installFactory(&buttonFactory); // once: the list keeps each factory once
}

QAccessibleInterface* ButtonAccessible::quick() const
{
    return m_item ? QAccessible::accessibleInterface(m_quickId) : nullptr;
}

QAccessibleActionInterface* ButtonAccessible::quickActions() const
{
    QAccessibleInterface* q = quick();
    return q ? q->actionInterface() : nullptr;
}

bool ButtonAccessible::checkable() const
{
    return m_item && m_item->property("checkable").toBool();
}

bool ButtonAccessible::isValid() const
{
    QAccessibleInterface* q = quick();
    return q && q->isValid();
}

QObject* ButtonAccessible::object() const
{
    return m_item.data();
}

QWindow* ButtonAccessible::window() const
{
    QAccessibleInterface* q = quick();
    return q ? q->window() : nullptr;
}

QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
ButtonAccessible::relations(QAccessible::Relation match) const
{
    QAccessibleInterface* q = quick();
    return q ? q->relations(match) : QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>();
}

QAccessibleInterface* ButtonAccessible::focusChild() const
{
    QAccessibleInterface* q = quick();
    return q ? q->focusChild() : nullptr;
}

QAccessibleInterface* ButtonAccessible::childAt(int x, int y) const
{
    QAccessibleInterface* q = quick();
    return q ? q->childAt(x, y) : nullptr;
}

QAccessibleInterface* ButtonAccessible::parent() const
{
    QAccessibleInterface* q = quick();
    return q ? q->parent() : nullptr;
}

QAccessibleInterface* ButtonAccessible::child(int index) const
{
    QAccessibleInterface* q = quick();
    return q ? q->child(index) : nullptr;
}

int ButtonAccessible::childCount() const
{
    QAccessibleInterface* q = quick();
    return q ? q->childCount() : 0;
}

int ButtonAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    QAccessibleInterface* q = quick();
    return q ? q->indexOfChild(child) : -1;
}

QString ButtonAccessible::text(QAccessible::Text t) const
{
    QAccessibleInterface* q = quick();
    return q ? q->text(t) : QString();
}

void ButtonAccessible::setText(QAccessible::Text t, const QString& text)
{
    if (QAccessibleInterface* q = quick())
        q->setText(t, text);
}

QRect ButtonAccessible::rect() const
{
    QAccessibleInterface* q = quick();
    return q ? q->rect() : QRect();
}

QAccessible::Role ButtonAccessible::role() const
{
    QAccessibleInterface* q = quick();
    return q ? q->role() : QAccessible::NoRole;
}

QAccessible::State ButtonAccessible::state() const
{
    QAccessibleInterface* q = quick();
    QAccessible::State s = q ? q->state() : QAccessible::State();
    // An item is enabled only while every item holding it is.
    if (m_item && !m_item->isEnabled())
        s.disabled = true;
    return s;
}

QColor ButtonAccessible::foregroundColor() const
{
    QAccessibleInterface* q = quick();
    return q ? q->foregroundColor() : QColor();
}

QColor ButtonAccessible::backgroundColor() const
{
    QAccessibleInterface* q = quick();
    return q ? q->backgroundColor() : QColor();
}

void* ButtonAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    QAccessibleInterface* q = quick();
    return q ? q->interface_cast(type) : nullptr;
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
    QQuickItem* item = m_item.data();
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
