#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>

namespace larkspan {

// What assistive technologies see of a list row that offers named actions ("Preview", "Pin",
// "Delete"…) besides pressing it, which Qt Quick's own description of an item cannot carry: one
// element (its parts are not read separately) with the role, name, description and selection the
// row's `Accessible` properties give, the press action, and one action per name of its
// `accessibleActionNames` (a list of strings). Performing a named action emits the row's
// `accessibleActionTriggered(string name)`. Controls a row holds besides itself (the selected
// history row's quick actions) stay reachable as its children when the row lists them in an
// optional `accessibleParts` (a list of items).
//
// Rows opt in by declaring both in QML; install() puts the factory in place (the window manager
// does, before it makes any window).
class NamedActionsAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit NamedActionsAccessible(QQuickItem* item);

    static void install();
    // Whether `object` is a row that offers named actions.
    static bool offersNamedActions(const QObject* object);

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
    QString localizedActionName(const QString& name) const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QQuickItem* item() const { return m_item.data(); }
    // The item's `Accessible` attached object (its properties: role, name, description, selected).
    QObject* attached() const;
    QVariant attachedValue(const char* name) const;
    // The elements of the items listed in `accessibleParts`.
    QList<QAccessibleInterface*> parts() const;

    QPointer<QQuickItem> m_item;
};

} // namespace larkspan
