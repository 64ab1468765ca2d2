#include "ui/FocusKeeper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

namespace larkspan {

FocusKeeper::FocusKeeper(QObject* parent) : QObject(parent) { }

void FocusKeeper::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    disconnect(m_windowConnection);
    m_window = window;
    if (window)
        m_windowConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::follow);
    follow();
    Q_EMIT windowChanged();
}

void FocusKeeper::follow()
{
    disconnect(m_visibleConnection);
    QQuickItem* focused = m_window ? m_window->activeFocusItem() : nullptr;
    // A focused item that goes hands the keys to what holds it (or to nothing): whether it went is
    // known once its removal is through.
    if (m_item && m_item != focused && (!focused || m_holders.contains(focused))) {
        m_movedFrom = m_item;
        m_movedTo = focused;
        m_moved = true;
        schedule();
    }
    m_holders.clear();
    m_item = focused;
    if (!focused)
        return;
    for (QQuickItem* holder = focused->parentItem(); holder; holder = holder->parentItem())
        m_holders.append(holder);
    // An item hides also when an item holding it does: its own visibility follows.
    m_visibleConnection = connect(focused, &QQuickItem::visibleChanged, this, [this] {
        if (m_item && !m_item->isVisible())
            schedule();
    });
    if (!focused->isVisible())
        schedule();
}

void FocusKeeper::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Whoever hid the item may hand the keys on themselves right after: only what is left over
    // by the next turn of the event loop is stranded.
    QTimer::singleShot(0, this, &FocusKeeper::check);
}

void FocusKeeper::check()
{
    m_scheduled = false;
    // Gone, or on its way (taken out of the window, to be deleted later).
    const bool moved = std::exchange(m_moved, false);
    const bool wentAway = moved && (!m_movedFrom || !m_movedFrom->isVisible() || m_movedFrom->window() != m_window);
    const QPointer<QQuickItem> movedTo = std::exchange(m_movedTo, nullptr);
    m_movedFrom.clear();
    if (!m_window || !m_window->isVisible())
        return;
    QQuickItem* focused = m_window->activeFocusItem();
    const bool hidden = focused && !focused->isVisible();
    const bool leftBehind = wentAway && focused == movedTo;
    if (hidden || leftBehind)
        Q_EMIT stranded();
}

} // namespace larkspan
