/*
 * Settles once, in the constructor, whether this build can check for updates, and then keeps the
 * state that the menu and the settings pages show. The checker made by the factory does the
 * checking; this class copies its switch and its last check date and signals when a copy changes.
 * Without a checker the calls still work, but the date stays empty.
 */
#include "app/UpdateManager.h"

#include "app/FeedUpdater.h"

#include <QCoreApplication>

namespace larkspan {

namespace {

// The type is tested as well as the text: a number would convert to a non-empty string but is
// refused, and a missing key gives an invalid value, refused too.
bool nonEmptyString(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

} // namespace

UpdateManager::UpdateManager(std::optional<QVariantMap> info, Clock& clock, UpdaterFactory* factory, QObject* parent)
    : QObject(parent), m_clock(clock)
{
    // A version of "2.1" gives "Version 2.1"; missing information or a version that isn't a string
    // gives "Version ?".
    const QVariant version = info ? info->value(QString::fromLatin1(versionKey)) : QVariant();
    m_versionText = QStringLiteral("Version ")
                    + (version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("?"));
    if (info)
        m_feedHost = QUrl(info->value(QString::fromLatin1(feedURLKey)).toString()).host();
    // isConfigured() is also what makes the `info->` uses below valid, since it refuses an empty
    // optional.
    if (!factory || !isConfigured(info))
        return;
    const QUrl feed(info->value(QString::fromLatin1(feedURLKey)).toString());
    const QString key = info->value(QString::fromLatin1(publicKeyKey)).toString();
    m_controller = factory->makeUpdater(feed, key);
    if (!m_controller)
        return;
    m_isAvailable = true;
    m_automaticChecks = m_controller->automaticallyChecksForUpdates();
}

UpdateManager::~UpdateManager() = default;

// The application's version must be set before this is called, as it is read here and now.
QVariantMap UpdateManager::buildInfo()
{
    QVariantMap info;
    info.insert(QString::fromLatin1(versionKey), QCoreApplication::applicationVersion());
#ifdef LARKSPAN_UPDATE_FEED_URL
    info.insert(QString::fromLatin1(feedURLKey), QStringLiteral(LARKSPAN_UPDATE_FEED_URL));
#endif
#ifdef LARKSPAN_UPDATE_PUBLIC_KEY
    info.insert(QString::fromLatin1(publicKeyKey), QStringLiteral(LARKSPAN_UPDATE_PUBLIC_KEY));
#endif
    return info;
}

bool UpdateManager::isConfigured(const std::optional<QVariantMap>& info)
{
    if (!info || info->isEmpty())
        return false;
    return nonEmptyString(*info, feedURLKey) && nonEmptyString(*info, publicKeyKey);
}

QUrl UpdateManager::whatsNewURL()
{
    static const QUrl url(QStringLiteral("https://larkspan.app/changelog"));
    return url;
}

void UpdateManager::setAutomaticChecks(bool on)
{
    if (m_automaticChecks != on) {
        m_automaticChecks = on;
        Q_EMIT automaticChecksChanged();
    }
    // Compared apart from the copy above, so a checker that has drifted from it is still brought
    // into line. Listeners hear of the change before the checker does.
    if (m_controller && m_controller->automaticallyChecksForUpdates() != on)
        m_controller->setAutomaticallyChecksForUpdates(on);
}

void UpdateManager::refreshLastChecked()
{
    const std::optional<QDateTime> date = m_controller ? m_controller->lastUpdateCheckDate() : std::nullopt;
    if (date == m_lastChecked)
        return;
    m_lastChecked = date;
    Q_EMIT lastCheckedChanged();
}

void UpdateManager::checkNow()
{
    if (m_controller)
        m_controller->checkForUpdates();
    m_clock.singleShot(std::chrono::seconds(3), this, [this] { refreshLastChecked(); });
}

} // namespace larkspan
