#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace larkspan {

// Has a screen reader say an alert text (an item with the alert role: a refusal, a problem with
// what was typed) as soon as it shows or changes. Screen readers speak an alert when it is
// reported showing, which Qt Quick 6.4 does not report for a text item that turns visible, nor
// would for a sentence that replaces another in an item already shown. The item is reported
// showing once per new sentence while it shows. Main thread only.
class AlertAnnouncer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit AlertAnnouncer(QObject* parent = nullptr);

    QQuickItem* item() const { return m_item; }
    void setItem(QQuickItem* item);
    QString text() const { return m_text; }
    void setText(const QString& text);

Q_SIGNALS:
    void itemChanged();
    void textChanged();

private:
    void schedule();
    void say();

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_visibleConnection;
    QString m_text;
    QString m_said; // the sentence last said; empty while none shows
    bool m_scheduled = false;
};

} // namespace larkspan
