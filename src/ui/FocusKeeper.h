#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace larkspan {

// Keeps the keys on something a window shows. Qt Quick leaves the keyboard with a control that
// hides while it has it (typed keys then go nowhere, or into a field nobody sees), and hands it to
// the enclosing focus scope when the control goes away (then nothing on the screen has it). The
// keeper follows the window's focused item; when that item hides or goes, and by the time the
// event loop comes round nothing else has taken the keys, it says `stranded`, and the window puts
// the keys in the sensible place of the screen it shows. An item that is only disabled keeps them
// (it comes back, as a field does after a check). Main thread only.
class FocusKeeper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit FocusKeeper(QObject* parent = nullptr);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

Q_SIGNALS:
    void windowChanged();
    // The keys are on a hidden item, or on what held an item that went: they need a new place.
    void stranded();

private:
    void follow();
    void schedule();
    void check();

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_item;  // the focused item followed
    QList<QQuickItem*> m_holders; // the items holding it (compared, never used)
    // The keys moved from an item to one holding it: the item may be going.
    QPointer<QQuickItem> m_movedFrom;
    QPointer<QQuickItem> m_movedTo;
    bool m_moved = false;
    QMetaObject::Connection m_visibleConnection;
    QMetaObject::Connection m_windowConnection;
    bool m_scheduled = false;
};

} // namespace larkspan
