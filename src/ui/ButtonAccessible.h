#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>

namespace larkspan {

// What assistive technologies see of a Qt Quick Controls button (Button, ToolButton, CheckBox,
// Switch, TabButton…): one element with the role, name and description its `Accessible`
// properties give (the name falls back to its text), its states, and the disabled state while the
// button is disabled; its press (and, when checkable, toggle) action clicks it as a person would,
// and does nothing while it is disabled. Qt Quick's own description of these buttons reports no
// disabled state and lets a press through the accessibility interface reach no click handler.
// A button with `Accessible.ignored` set is left to Qt Quick (which leaves it out).
//
// install() puts the factory in place (the window manager does, before it makes any window).
class ButtonAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit ButtonAccessible(QQuickItem* item);

    static void install();

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QRect rect() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QQuickItem* item() const { return m_item.data(); }
    QVariant attachedValue(const char* name) const;
    bool checkable() const;

    QPointer<QQuickItem> m_item;
};

} // namespace larkspan
