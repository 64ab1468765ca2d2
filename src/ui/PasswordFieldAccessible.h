#pragma once

#include "ui/QuickAccessibleWrapper.h"

namespace larkspan {

// What assistive technologies see of a Qt Quick text field: what Qt Quick describes, but a field
// that hides what is typed (a password field) keeps a name. Qt Quick 6.4 withholds the name of
// every such field, whatever `Accessible.name` says, and a screen reader then says only "password
// text" and the description; here its name is what the field asks for, its placeholder text
// ("Password"). What is typed is never part of the name. install() puts the factory in place
// (the window manager does).
class PasswordFieldAccessible : public QuickAccessibleWrapper {
public:
    using QuickAccessibleWrapper::QuickAccessibleWrapper;

    static void install();

    QString text(QAccessible::Text t) const override;
};

} // namespace larkspan
