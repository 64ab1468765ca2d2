#include "ui/FocusInSight.h"

#include <QGuiApplication>

#include <algorithm>

namespace larkspan {

namespace {

QRectF bounds(const QQuickItem* item)
{
    return QRectF(0, 0, item->width(), item->height());
}

QQuickItem* contentOf(const QQuickItem* area)
{
    return area->property("contentItem").value<QQuickItem*>();
}

// How far a view `extent` long must move for the span from `first` to `last` to show in it with
// `margin` around it (as much of the margin as there is room for).
qreal shift(qreal first, qreal last, qreal extent, qreal margin)
{
    const qreal length = last - first;
    if (length > extent) {
        // Larger than the view: it shows enough once some of it shows, from its start.
        return last > 0 && first < extent ? 0 : first;
    }
    const qreal room = std::max<qreal>(0, std::min(margin, (extent - length) / 2));
    if (first - room < 0)
        return first - room;
    if (last + room > extent)
        return last + room - extent;
    return 0;
}

// Moves the area's content along one axis by `by`, inside the span its content allows.
void move(QQuickItem* area, const char* position, const char* size, const char* origin, const char* before,
          const char* after, qreal extent, qreal by)
{
    if (by == 0)
        return;
    const qreal least = area->property(origin).toReal() - area->property(before).toReal();
    const qreal most = std::max(least, area->property(origin).toReal() + area->property(size).toReal()
                                           + area->property(after).toReal() - extent);
    if (most <= least)
        return;
    const qreal now = area->property(position).toReal();
    const qreal wanted = std::clamp(now + by, least, most);
    if (wanted != now)
        area->setProperty(position, wanted);
}

} // namespace

FocusInSight::FocusInSight(QObject* parent) : QObject(parent) { }

void FocusInSight::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    disconnect(m_focusConnection);
    disconnect(m_frameConnection);
    m_window = window;
    if (window) {
        m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusInSight::follow);
        // After the frame's layouts are done, before it is drawn: what moves now shows in it.
        m_frameConnection = connect(window, &QQuickWindow::afterAnimating, this, &FocusInSight::frame);
    }
    follow();
    Q_EMIT windowChanged();
}

void FocusInSight::setMargin(qreal margin)
{
    if (m_margin == margin)
        return;
    m_margin = margin;
    Q_EMIT marginChanged();
}

bool FocusInSight::scrolls(const QQuickItem* item)
{
    return item && item->inherits("QQuickFlickable");
}

void FocusInSight::show(QQuickItem* area, const QRectF& place, qreal margin)
{
    move(area, "contentY", "contentHeight", "originY", "topMargin", "bottomMargin", area->height(),
         shift(place.top(), place.bottom(), area->height(), margin));
    move(area, "contentX", "contentWidth", "originX", "leftMargin", "rightMargin", area->width(),
         shift(place.left(), place.right(), area->width(), margin));
}

void FocusInSight::follow()
{
    m_item = m_window ? m_window->activeFocusItem() : nullptr;
    // A control the pointer's press gave the keys to is where the pointer is: moving it now would
    // move it from under the press, and the release would miss it. Only a later move or growth is
    // followed.
    m_fresh = m_item != nullptr && QGuiApplication::mouseButtons() == Qt::NoButton;
    m_place.clear();
    if (m_item)
        m_window->update();
}

QList<QQuickItem*> FocusInSight::areas() const
{
    QList<QQuickItem*> out;
    for (QQuickItem* up = m_item ? m_item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (scrolls(up))
            out << up;
    }
    return out;
}

QQuickItem* FocusInSight::shownPart(QQuickItem* innermost) const
{
    const QQuickItem* content = contentOf(innermost);
    for (QQuickItem* up = m_item->parentItem(); up && up != content && up != innermost; up = up->parentItem()) {
        if (up->property("shownWithFocus").toBool())
            return up;
    }
    return m_item;
}

QList<QRectF> FocusInSight::placeInAreas(const QList<QQuickItem*>& areas) const
{
    QList<QRectF> out;
    const QQuickItem* inner = m_item;
    QQuickItem* part = shownPart(areas.first());
    for (QQuickItem* area : areas) {
        QQuickItem* content = contentOf(area);
        QQuickItem* in = content ? content : area;
        out << inner->mapRectToItem(in, bounds(inner)) << QRectF(QPointF(), area->size());
        if (inner == m_item && part != m_item)
            out << part->mapRectToItem(in, bounds(part));
        inner = area;
    }
    return out;
}

void FocusInSight::frame()
{
    if (!m_item || !m_window || m_item->window() != m_window || !m_item->isVisible())
        return;
    const QList<QQuickItem*> holders = areas();
    if (holders.isEmpty()) {
        m_fresh = false;
        return;
    }
    // Not laid out yet: measured in a later frame.
    if (m_item->width() <= 0 && m_item->height() <= 0)
        return;
    for (const QQuickItem* area : holders) {
        if (area->width() <= 0 || area->height() <= 0)
            return;
    }
    const QList<QRectF> place = placeInAreas(holders);
    if (!m_fresh && (place == m_place || m_place.isEmpty())) {
        m_place = place;
        return;
    }
    m_fresh = false;
    reveal(holders);
    m_place = placeInAreas(holders);
}

void FocusInSight::reveal(const QList<QQuickItem*>& areas)
{
    QQuickItem* shown = m_item;
    QQuickItem* part = shownPart(areas.first());
    if (part != m_item) {
        const QRectF whole = areas.first()->mapRectFromItem(part, bounds(part));
        if (whole.height() + 2 * m_margin <= areas.first()->height() && whole.width() <= areas.first()->width() + 0.5)
            shown = part;
    }
    // Innermost first: each area then shows what of the item its inner areas show.
    QRectF seen = shown->mapRectToScene(bounds(shown));
    for (QQuickItem* area : areas) {
        show(area, area->mapRectFromScene(seen), m_margin);
        const QRectF now = area->mapRectFromScene(shown->mapRectToScene(bounds(shown))).intersected(bounds(area));
        if (now.isEmpty())
            return;
        seen = area->mapRectToScene(now);
    }
}

} // namespace larkspan
