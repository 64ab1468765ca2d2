/*
 * Gathers changes of item, text and visibility into one check on the next turn of the event loop,
 * which reports the item as shown if its sentence is new.
 */
#include "ui/AlertAnnouncer.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTimer>

namespace larkspan {

AlertAnnouncer::AlertAnnouncer(QObject* parent) : QObject(parent) { }

void AlertAnnouncer::setItem(QQuickItem* item)
{
    if (m_item == item)
        return;
    // Otherwise the former item's visibility would go on scheduling checks.
    disconnect(m_visibleConnection);
    m_item = item;
    if (item) {
        m_visibleConnection = connect(item, &QQuickItem::visibleChanged, this, &AlertAnnouncer::schedule);
    }
    schedule();
    Q_EMIT itemChanged();
}

void AlertAnnouncer::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    schedule();
    Q_EMIT textChanged();
}

void AlertAnnouncer::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // The sentence and the item's visibility often change together: both are in by then.
    QTimer::singleShot(0, this, &AlertAnnouncer::say);
}

void AlertAnnouncer::say()
{
    // Reset first, so that a later change can schedule again.
    m_scheduled = false;
    if (!m_item || !m_item->isVisible() || m_text.trimmed().isEmpty()) {
        // Forgetting the sentence lets the same one be said again when the item reappears.
        m_said.clear();
        return;
    }
    if (m_text == m_said)
        return;
    m_said = m_text;
    QAccessibleEvent shown(m_item.data(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace larkspan
