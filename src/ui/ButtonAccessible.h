#pragma once

#include "ui/QuickAccessibleWrapper.h"

#include <QAccessibleActionInterface>

namespace larkspan {

// What assistive technologies see of a Qt Quick Controls button (Button, ToolButton, CheckBox,
// Switch, TabButton, MenuItem…): exactly what Qt Quick itself describes (name, role, place,
// parent, children, states, other actions), with what Qt Quick 6.4 leaves out or gets wrong. The
// button reports the disabled state while it, or an item holding it, is disabled (and says when
// that changes). A button that never takes the keys (focus policy none) is not focusable. A button
// that declares an `expanded` property (a disclosure) is expandable, and expanded or collapsed as
// the property says (and says when that changes). Its press action, and its toggle action when it is checkable, click
// it as the Space key does: a check box or switch changes its state, a tab of an exclusive group only turns on, and the
// button's action or click handler runs; a disabled or hidden button does nothing. (So a button needs no
// `Accessible.onPressAction` of its own: its click handler answers.)
//
// install() puts the factory in place (the window manager does, before it makes any window).
class ButtonAccessible : public QuickAccessibleWrapper, public QAccessibleActionInterface {
public:
    using QuickAccessibleWrapper::QuickAccessibleWrapper;

    static void install();

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QAccessibleActionInterface* quickActions() const;
    bool checkable() const;
    void click();
};

} // namespace larkspan
