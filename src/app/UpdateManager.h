#pragma once

#include "base/Clock.h"
#include "window/SettingsServices.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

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

// Makes the update checker for a configured build (a FeedUpdater over its state file in the
// program).
class UpdaterFactory {
public:
    virtual ~UpdaterFactory() = default;
    virtual std::unique_ptr<Updater> makeUpdater(const QUrl& feed, const QString& publicKey) = 0;
};

// Update-check state for the menu and the settings pages. Updating exists only when the build
// names a feed address and the public key that signs the feed (`isConfigured`).
class UpdateManager : public QObject, public UpdateChecks {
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

    // `info`: the build information (buildInfo()). Once updating is configured the checker is made
    // by `factory` (none: no checker, and updating is unavailable).
    UpdateManager(std::optional<QVariantMap> info, Clock& clock = Clock::system(), UpdaterFactory* factory = nullptr,
                  QObject* parent = nullptr);
    ~UpdateManager() override;

    // The build information of this program: its version and, when the build names them, the
    // update feed and its public key.
    static QVariantMap buildInfo();

    static bool isConfigured(const std::optional<QVariantMap>& info);
    static QUrl whatsNewURL();

    Updater* controller() const { return m_controller.get(); }
    bool isAvailable() const override { return m_isAvailable; }
    std::optional<QDateTime> lastChecked() const override { return m_lastChecked; }
    bool automaticChecks() const override { return m_automaticChecks; }
    void setAutomaticChecks(bool on) override;
    QString versionText() const override { return m_versionText; }
    // The host of the feed's address (empty without one).
    QString feedHost() const override { return m_feedHost; }

    void refreshLastChecked() override;
    // Asks for a check now and reads the last check date again 3 s later.
    void checkNow() override;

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
    QString m_feedHost;
};

} // namespace larkspan
