#pragma once

#include "platform/SearchableItems.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <memory>

namespace larkspan {

// KRunner's wire records (org.kde.krunner1).
struct KRunnerMatch {
    QString id;
    QString text;
    QString iconName;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
struct KRunnerAction {
    QString id;
    QString text;
    QString iconName;
};

QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerMatch& match);
const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerMatch& match);
QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerAction& action);
const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerAction& action);

// Serves the application's searchable items to the desktop's search on the session bus: GNOME
// Shell through org.gnome.Shell.SearchProvider2 and KRunner through org.kde.krunner1, on one bus
// name. Opening a result emits `activated` with the item's identifier (only for items the store
// holds); asking for more results emits `searchRequested`. Main thread only.
class DesktopSearchProvider : public QObject {
    Q_OBJECT
public:
    static constexpr char busName[] = "com.maplestridedigital.Larkspan.SearchProvider";
    static constexpr char gnomePath[] = "/com/maplestridedigital/Larkspan/SearchProvider";
    static constexpr char krunnerPath[] = "/com/maplestridedigital/Larkspan/KRunner";

    DesktopSearchProvider(const SearchableItems& store, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QString serviceName = QString::fromLatin1(busName), QObject* parent = nullptr);
    ~DesktopSearchProvider() override;

    // Registers both objects and the bus name; false (with the reason in lastError) when the bus is
    // missing or another process owns the name.
    bool registerOnBus();
    QString lastError() const { return m_lastError; }

    const SearchableItems& store() const { return m_store; }
    void activate(const QString& identifier);
    void requestSearch(const QStringList& terms);

Q_SIGNALS:
    void activated(const QString& identifier);
    void searchRequested(const QString& text);

private:
    const SearchableItems& m_store;
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_lastError;
    bool m_registered = false;
    std::unique_ptr<QObject> m_gnome;
    std::unique_ptr<QObject> m_krunner;
};

} // namespace larkspan

Q_DECLARE_METATYPE(larkspan::KRunnerMatch)
Q_DECLARE_METATYPE(larkspan::KRunnerAction)
