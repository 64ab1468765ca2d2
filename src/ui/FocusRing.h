#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace larkspan {

// Where the keyboard's focus ring goes in a window: around the control that has the keys, however
// it got them (Tab, a shortcut, handed on by the window, a screen or question that opened), unless
// the press of a pointer button gave them to it; never around a text field (its caret and border
// show where typing goes) nor around the window's own keys. The window draws one ring, above
// everything, at `rect`, so exactly one control looks focused. The place follows the control as it
// moves, grows and scrolls, cut to what of it shows inside the areas that clip it; `shown` is
// false when nothing of it shows. Main thread only.
class FocusRing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // The control the ring is around (null when none).
    Q_PROPERTY(QQuickItem* target READ target NOTIFY changed)
    // Whether the ring shows, and where, in the window's coordinates.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QRectF rect READ rect NOTIFY changed)

public:
    explicit FocusRing(QObject* parent = nullptr);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    QQuickItem* target() const { return m_shown ? m_target.data() : nullptr; }
    bool shown() const { return m_shown; }
    QRectF rect() const { return m_rect; }

    // Whether a control of this kind draws the ring when it has the keys.
    static bool takesRing(const QQuickItem* item);

Q_SIGNALS:
    void windowChanged();
    void changed();

private:
    void follow();
    void place();

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_target;
    // The last item that had the keys, and whether a pointer's press gave them to it: an item that
    // gets them back (the window was left and is active again) keeps the decision.
    QPointer<QQuickItem> m_last;
    bool m_byPointer = false;
    bool m_shown = false;
    QRectF m_rect;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_frameConnection;
};

} // namespace larkspan
