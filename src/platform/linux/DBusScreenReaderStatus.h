#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace larkspan {

// Whether a screen reader runs, as the accessibility bus tells it (org.a11y.Status's
// ScreenReaderEnabled on the session bus), followed as it changes. False where nobody answers.
// Main thread only.
class DBusScreenReaderStatus : public QObject {
    Q_OBJECT
public:
    explicit DBusScreenReaderStatus(QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QString service = QStringLiteral("org.a11y.Bus"), QObject* parent = nullptr);

    bool isActive() const { return m_active; }

Q_SIGNALS:
    void activeChanged(bool active);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void set(bool active);

    QDBusConnection m_bus;
    QString m_service;
    bool m_active = false;
};

} // namespace larkspan
