#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

// What the update checker offers the application: an automatic-check switch, the date of the last
// check and a check on request. The checker only tells that a newer version exists; it never
// downloads or runs anything.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Updater() override = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    virtual void checkForUpdates() = 0;
};

// Update-check state for the menu and the settings page. Updating exists only when the build
// names a feed address and the public key that signs the feed (`isConfigured`).
class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(QDateTime lastChecked READ lastCheckedValue NOTIFY lastCheckedChanged)
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)

public:
    // The keys of the build information that configure updating.
    static constexpr const char* feedURLKey = "LarkspanUpdateFeedURL";
    static constexpr const char* publicKeyKey = "LarkspanUpdatePublicKey";
    static constexpr const char* versionKey = "CFBundleShortVersionString";

    // Makes the checker once updating is configured (the program makes a FeedUpdater over its
    // state file; none: no checker).
    using UpdaterFactory = std::function<std::unique_ptr<Updater>(const QUrl& feed, const QString& publicKey)>;

    UpdateManager(std::optional<QVariantMap> info, bool start, Clock& clock = Clock::system(),
                  UpdaterFactory factory = {}, QObject* parent = nullptr);
    ~UpdateManager() override;

    // The build information of this program: its version and, when the build names them, the
    // update feed and its public key.
    static QVariantMap buildInfo();

    static bool isConfigured(const std::optional<QVariantMap>& info);
    static QUrl whatsNewURL();

    Updater* controller() const { return m_controller.get(); }
    bool isAvailable() const { return m_isAvailable; }
    std::optional<QDateTime> lastChecked() const { return m_lastChecked; }
    bool automaticChecks() const { return m_automaticChecks; }
    void setAutomaticChecks(bool on);
    QString versionText() const { return m_versionText; }

    void refreshLastChecked();
    // Asks for a check now and reads the last check date again 3 s later.
    void checkNow();

Q_SIGNALS:
    void isAvailableChanged();
    void lastCheckedChanged();
    void automaticChecksChanged();

private:
    QDateTime lastCheckedValue() const { return m_lastChecked.value_or(QDateTime()); }

    Clock& m_clock;
    std::unique_ptr<Updater> m_controller;
    bool m_isAvailable = false;
    std::optional<QDateTime> m_lastChecked;
    bool m_automaticChecks = false;
    QString m_versionText;
};

} // namespace larkspan
