/*
 * Answers accessibility questions about an item by passing them to Qt Quick's own interface, found
 * by its id anew for each call. Once the item or that interface is gone, the answers are empty
 * values instead of a crash. describe() and describing() work together through one file-wide
 * pointer: the first marks the object, and a factory that asks the second steps aside, so the
 * search reaches Qt Quick instead of coming back to the wrapper. describe() has to run before a
 * wrapper is constructed, since the constructor needs the id of its result.
 */
#include "ui/QuickAccessibleWrapper.h"

#include <utility>

namespace larkspan {

namespace {

// The object whose Qt Quick description is being made.
QObject* describingObject = nullptr;

} // namespace

QuickAccessibleWrapper::QuickAccessibleWrapper(QQuickItem* item, QAccessible::Id quickId)
    : m_item(item), m_quickId(quickId)
{ }

QuickAccessibleWrapper::~QuickAccessibleWrapper()
{
    // The cache deletes the wrapper (when the item goes, or at the end); Qt Quick's description
    // goes with it. Deleting an id the cache no longer has does nothing.
    QAccessible::deleteAccessibleInterface(m_quickId);
}

QAccessibleInterface* QuickAccessibleWrapper::describe(QObject* object)
{
    // Describing one object may lead to describing another, so the earlier mark is kept and put
    // back afterwards; clearing it instead would end the outer object's mark too soon.
    QObject* outer = std::exchange(describingObject, object);
    QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
    describingObject = outer;
    return quick;
}

bool QuickAccessibleWrapper::describing(const QObject* object)
{
    // Outside describe() the mark is null, so no existing object matches and factories work as
    // usual.
    return object == describingObject;
}

QAccessibleInterface* QuickAccessibleWrapper::quick() const
{
    // The id is looked up each time rather than a pointer kept, because the cache may delete the
    // interface on its own; a stored pointer would then dangle.
    return m_item ? QAccessible::accessibleInterface(m_quickId) : nullptr;
}

bool QuickAccessibleWrapper::isValid() const
{
    QAccessibleInterface* q = quick();
    return q && q->isValid();
}

QObject* QuickAccessibleWrapper::object() const
{
    // Taken from the item itself, so it still answers when Qt Quick's interface is already gone.
    return m_item.data();
}

QWindow* QuickAccessibleWrapper::window() const
{
    QAccessibleInterface* q = quick();
    return q ? q->window() : nullptr;
}

QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
QuickAccessibleWrapper::relations(QAccessible::Relation match) const
{
    QAccessibleInterface* q = quick();
    return q ? q->relations(match) : QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>();
}

QAccessibleInterface* QuickAccessibleWrapper::focusChild() const
{
    QAccessibleInterface* q = quick();
    return q ? q->focusChild() : nullptr;
}

QAccessibleInterface* QuickAccessibleWrapper::childAt(int x, int y) const
{
    QAccessibleInterface* q = quick();
    return q ? q->childAt(x, y) : nullptr;
}

QAccessibleInterface* QuickAccessibleWrapper::parent() const
{
    QAccessibleInterface* q = quick();
    return q ? q->parent() : nullptr;
}

QAccessibleInterface* QuickAccessibleWrapper::child(int index) const
{
    QAccessibleInterface* q = quick();
    return q ? q->child(index) : nullptr;
}

int QuickAccessibleWrapper::childCount() const
{
    QAccessibleInterface* q = quick();
    return q ? q->childCount() : 0;
}

int QuickAccessibleWrapper::indexOfChild(const QAccessibleInterface* child) const
{
    QAccessibleInterface* q = quick();
    // -1 means not a child, which keeps it apart from 0, the first child.
    return q ? q->indexOfChild(child) : -1;
}

QString QuickAccessibleWrapper::text(QAccessible::Text t) const
{
    QAccessibleInterface* q = quick();
    return q ? q->text(t) : QString();
}

void QuickAccessibleWrapper::setText(QAccessible::Text t, const QString& text)
{
    // A text set after the item went is dropped.
    if (QAccessibleInterface* q = quick())
        q->setText(t, text);
}

QRect QuickAccessibleWrapper::rect() const
{
    QAccessibleInterface* q = quick();
    return q ? q->rect() : QRect();
}

QAccessible::Role QuickAccessibleWrapper::role() const
{
    QAccessibleInterface* q = quick();
    return q ? q->role() : QAccessible::NoRole;
}

QAccessible::State QuickAccessibleWrapper::state() const
{
    QAccessibleInterface* q = quick();
    return q ? q->state() : QAccessible::State();
}

QColor QuickAccessibleWrapper::foregroundColor() const
{
    QAccessibleInterface* q = quick();
    return q ? q->foregroundColor() : QColor();
}

QColor QuickAccessibleWrapper::backgroundColor() const
{
    QAccessibleInterface* q = quick();
    return q ? q->backgroundColor() : QColor();
}

void* QuickAccessibleWrapper::interface_cast(QAccessible::InterfaceType type)
{
    QAccessibleInterface* q = quick();
    // The returned interface belongs to Qt Quick's description, not to the wrapper. A subclass
    // that mends text or actions has to override this as well, or callers go past its changes.
    return q ? q->interface_cast(type) : nullptr;
}

} // namespace larkspan
