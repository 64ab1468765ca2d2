#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

namespace larkspan {

// Return and Enter press the focused button, as Space does, in every window of the module: a push
// button, a tool button, a tab, a button drawn as a link or a chip. Qt Quick Controls press a
// button with Space only; without this, Return on a focused button went past it to whatever held
// it (in the popover: the window's own keys, which paste the selected entry). Check boxes,
// switches and radio buttons keep Return for the form they stand in, as on the desktop. The key
// reaches the button itself as a press of Space, so it runs exactly what a click by key runs (its
// handlers, its action, its check state); a held-down key presses once.
//
// install() puts one filter on the application (the window manager does, before it makes any
// window).
class ButtonKeys : public QObject {
    Q_OBJECT

public:
    static void install();

    // Whether Return presses `item` (a button of the kind above, shown and enabled).
    static bool pressesOnReturn(const QQuickItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;

    // The button whose press is pending, from the key's press to its release.
    QPointer<QQuickItem> m_pressed;
};

} // namespace larkspan
