#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace larkspan {

// Keeps what has the keys in sight. Whenever the window's focused item is new, or has moved or
// grown inside the areas that scroll it, every scrolling area holding it (a Flickable, a list, a
// scroll view, the window's own scroller) is scrolled, as little as it takes, so that the item
// shows whole with a little room around it; an item taller than an area only has to show in part.
// The place is measured once the window has laid the frame out, so a control given the keys as it
// is made, before its row has grown, comes into sight at its final place. An item holding the
// focused one may ask to be shown with it (a property `shownWithFocus` that is true), as a
// question's line with its buttons: it is shown whole when it fits. Scrolling by the user, and a
// press of the pointer that gives an item the keys, leave it where it is until it moves or grows
// again. Main thread only.
class FocusInSight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // Room kept between the item and the area's edge, in the window's units.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit FocusInSight(QObject* parent = nullptr);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);

    // Whether `item` scrolls what it holds (a Flickable or one of its kinds).
    static bool scrolls(const QQuickItem* item);
    // Scrolls `area` as little as it takes to show `place` (in the area's own coordinates) with
    // `margin` around it; a place larger than the area only has to show in part.
    static void show(QQuickItem* area, const QRectF& place, qreal margin);

Q_SIGNALS:
    void windowChanged();
    void marginChanged();

private:
    void follow();
    void frame();
    // The areas holding the item, innermost first.
    QList<QQuickItem*> areas() const;
    // Where the item is inside its areas, in terms no scrolling changes: the item in the innermost
    // area's content, each area inside the content of the one holding it, and each area's size.
    QList<QRectF> placeInAreas(const QList<QQuickItem*>& areas) const;
    // What to show: the item, or the part holding it that asks to be shown with it when it fits.
    QQuickItem* shownPart(QQuickItem* innermost) const;
    void reveal(const QList<QQuickItem*>& areas);

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_item;
    QList<QRectF> m_place;
    bool m_fresh = false;
    qreal m_margin = 8;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_frameConnection;
};

} // namespace larkspan
