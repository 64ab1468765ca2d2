#pragma once

#include "ui/QuickAccessibleWrapper.h"

namespace larkspan {

// What assistive technologies see of a Qt Quick ListView: what Qt Quick describes, but with the
// list's rows and section headings in the order they show, top to bottom (left to right in a
// row). Qt Quick 6.4 lists them in the order the view made them: rows added while the window is
// open come after the older ones, a day heading after the first row under it, and a screen reader
// that reads the list in order reads it jumbled. The list's other children (its scroll bars)
// keep their places. When the list's highlight moves to another row that reports itself selected
// (Down and Up in the history, in the app picker, while the keys stay in their search field), the
// list says so (the row selected, the row it left no longer), and a screen reader says the row
// reached. install() puts the factory in place (the window manager does).
class ListAccessible : public QuickAccessibleWrapper {
public:
    using QuickAccessibleWrapper::QuickAccessibleWrapper;

    static void install();

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    QList<QAccessibleInterface*> ordered() const;
};

} // namespace larkspan
