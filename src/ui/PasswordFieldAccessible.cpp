/*
 * Wraps Qt Quick's description of a text field and changes one answer: an empty name on a field
 * that hides its text becomes its placeholder.
 */
#include "ui/PasswordFieldAccessible.h"

namespace larkspan {

namespace {

// The class of every single-line text field (TextInput, TextField).
const char fieldClass[] = "QQuickTextInput";

QAccessibleInterface* fieldFactory(const QString& className, QObject* object)
{
    // Null here sends Qt on to its other factories, for other classes and while the wrapper is
    // already describing this object.
    if (className != QLatin1String(fieldClass) || QuickAccessibleWrapper::describing(object))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    QAccessibleInterface* quick = item ? QuickAccessibleWrapper::describe(object) : nullptr;
    return quick ? new PasswordFieldAccessible(item, QAccessible::uniqueId(quick)) : nullptr;
}

} // namespace

void PasswordFieldAccessible::install()
{
    QAccessible::installFactory(&fieldFactory); // once: the list keeps each factory once
}

QString PasswordFieldAccessible::text(QAccessible::Text t) const
{
    const QString said = QuickAccessibleWrapper::text(t);
    if (t != QAccessible::Name || !said.isEmpty() || !item() || !state().passwordEdit)
        return said;
    return item()->property("placeholderText").toString();
}

} // namespace larkspan
