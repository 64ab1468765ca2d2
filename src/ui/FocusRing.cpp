#include "ui/FocusRing.h"

#include <QGuiApplication>

namespace larkspan {

FocusRing::FocusRing(QObject* parent) : QObject(parent) { }

void FocusRing::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    disconnect(m_focusConnection);
    disconnect(m_frameConnection);
    m_window = window;
    if (window) {
        m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusRing::follow);
        // After the frame's layouts are done, before it is drawn: the ring moves in the same frame
        // as its control.
        m_frameConnection = connect(window, &QQuickWindow::afterAnimating, this, &FocusRing::place);
    }
    follow();
    Q_EMIT windowChanged();
}

bool FocusRing::takesRing(const QQuickItem* item)
{
    if (!item)
        return false;
    // A text field's caret and border show where typing goes.
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return false;
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") || item->inherits("QQuickSlider")
        || item->inherits("QQuickSpinBox"))
        return true;
    // Any other item the Tab key stops at: a snippet's row, an area that scrolls by keys.
    return item->activeFocusOnTab();
}

void FocusRing::follow()
{
    QQuickItem* focused = m_window ? m_window->activeFocusItem() : nullptr;
    if (focused && m_window && focused == m_window->contentItem())
        focused = nullptr;
    if (focused && focused != m_last) {
        // The press that focuses the control pressed is the pointer's; keys handed on in code
        // after it (a click that opens a screen, a question) are the keyboard's to see.
        m_byPointer = QGuiApplication::mouseButtons() != Qt::NoButton;
        m_last = focused;
    }
    m_target = focused && !m_byPointer && takesRing(focused) ? focused : nullptr;
    place();
    if (m_window)
        m_window->update();
}

void FocusRing::place()
{
    QRectF rect;
    QQuickItem* target = m_target;
    if (target && m_window && target->window() == m_window && target->isVisible() && target->opacity() > 0) {
        rect = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        // Cut to what the areas holding it (a scrolled page, a list) let show, and to the window.
        for (const QQuickItem* up = target->parentItem(); up && !rect.isEmpty(); up = up->parentItem()) {
            if (up->clip())
                rect = rect.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
        }
        rect = rect.intersected(QRectF(0, 0, m_window->width(), m_window->height()));
    }
    const bool shown = !rect.isEmpty();
    if (!shown)
        rect = QRectF();
    if (shown == m_shown && rect == m_rect)
        return;
    m_shown = shown;
    m_rect = rect;
    Q_EMIT changed();
}

} // namespace larkspan
