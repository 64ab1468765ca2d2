#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>

namespace larkspan {

// What assistive technologies see of a Qt Quick Controls button (Button, ToolButton, CheckBox,
// Switch, TabButton, MenuItem…): exactly what Qt Quick itself describes (name, role, place,
// parent, children, states, other actions), with two things Qt Quick 6.4 leaves out. The button
// reports the disabled state while it, or an item holding it, is disabled (and says when that
// changes). Its press action, and its toggle action when it is checkable, click it as the Space
// key does: a check box or switch changes its state, a tab of an exclusive group only turns on,
// and the button's action or click handler runs; a disabled or hidden button does nothing. (So
// a button needs no `Accessible.onPressAction` of its own: its click handler answers.)
//
// Qt Quick makes its own description of the button first; this one wraps it and answers
// everything else through it. install() puts the factory in place (the window manager does,
// before it makes any window).
class ButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonAccessible(QQuickItem* item, QAccessible::Id quickId);
    ~ButtonAccessible() override;

    static void install();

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

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    // Qt Quick's own description of the button (null once it is gone).
    QAccessibleInterface* quick() const;
    QAccessibleActionInterface* quickActions() const;
    bool checkable() const;
    void click();

    QPointer<QQuickItem> m_item;
    QAccessible::Id m_quickId;
};

} // namespace larkspan
