#pragma once

#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>

namespace larkspan {

// What assistive technologies see of a Qt Quick item whose description needs a mend Qt Quick 6.4
// leaves out: exactly what Qt Quick itself describes (name, role, place, parent, children, states,
// its text and action interfaces), answered through Qt Quick's own description, which a subclass
// overrides where it mends something. Qt Quick's description is made first, by describe(); the
// cache keeps it under an id of its own, and the item's entry then points to the wrapper.
class QuickAccessibleWrapper : public QAccessibleInterface {
public:
    QuickAccessibleWrapper(QQuickItem* item, QAccessible::Id quickId);
    ~QuickAccessibleWrapper() override;

    // Qt Quick's own description of `object`, made by the ordinary search while every factory of
    // ours declines that object (a factory asks describing() first); null when Qt Quick leaves
    // the item out (not accessible, ignored).
    static QAccessibleInterface* describe(QObject* object);
    // Whether `object`'s Qt Quick description is being made: a factory declines it meanwhile.
    static bool describing(const QObject* object);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

protected:
    // Qt Quick's own description of the item (null once it is gone).
    QAccessibleInterface* quick() const;
    QQuickItem* item() const { return m_item.data(); }

private:
    QPointer<QQuickItem> m_item;
    QAccessible::Id m_quickId;
};

} // namespace larkspan
