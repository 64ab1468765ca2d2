/*
 * An application-wide event filter that swaps Return or Enter on a focused button for Space events
 * sent straight to it. It acts when the key reaches the window, and remembers the button so that
 * press and release go to the same one. The Space events pass through the filter too, but are let
 * through since they are not Return.
 */
#include "ui/ButtonKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace larkspan {

namespace {

// Buttons that Return leaves alone: they stand for a choice in a form, which Return submits.
constexpr const char* choiceClasses[] = {"QQuickCheckBox",      "QQuickSwitch",         "QQuickRadioButton",
                                         "QQuickCheckDelegate", "QQuickSwitchDelegate", "QQuickRadioDelegate"};

// Enter on the number pad carries the keypad modifier, so that one is ignored; with Ctrl, Shift or
// another modifier the key is left alone.
bool isReturn(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
           && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void sendSpace(QQuickItem* item, QEvent::Type type)
{
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &space);
}

} // namespace

void ButtonKeys::install()
{
    static ButtonKeys* filter = nullptr;
    // Without an application nothing is stored, so a later call can still install the filter.
    if (filter || !QCoreApplication::instance())
        return;
    filter = new ButtonKeys(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

bool ButtonKeys::pressesOnReturn(const QQuickItem* item)
{
    if (!item || !item->inherits("QQuickAbstractButton") || !item->isVisible() || !item->isEnabled())
        return false;
    // These classes derive from the button class too, so the check above lets them pass.
    for (const char* name : choiceClasses) {
        if (item->inherits(name))
            return false;
    }
    return true;
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (!isReturn(key))
        return false;
    // The release ends the press wherever it goes (the button may have opened another window).
    if (m_pressed && !key.isAutoRepeat() && type == QEvent::KeyRelease) {
        const QPointer<QQuickItem> button = m_pressed;
        // Cleared before the release is sent, because that runs the click, whose handlers may
        // delete the button or bring further key events here.
        m_pressed.clear();
        sendSpace(button, QEvent::KeyRelease);
        return true;
    }
    if (m_pressed && key.isAutoRepeat())
        return true; // held down: pressed once
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (type != QEvent::KeyPress || key.isAutoRepeat() || !window)
        return false;
    QQuickItem* focused = window->activeFocusItem();
    if (!pressesOnReturn(focused))
        return false;
    m_pressed = focused;
    sendSpace(focused, QEvent::KeyPress);
    return true;
}

} // namespace larkspan
