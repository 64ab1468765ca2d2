#pragma once

#include "connector/LocalAPILog.h"
#include "settings/APIGrant.h"
#include "support/Diagnostics.h"
#include "window/SettingsRows.h"
#include "window/SettingsServices.h"
#include "window/SelfCheckView.h"
#include "window/WindowTypes.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;

// What the connector section shows besides the settings.
struct ConnectorFacts {
    QStringList collections;            // the history's collection names
    QList<LocalAPILog::Entry> activity; // newest first
    std::optional<QString> message;     // the last copy's confirmation
    QDateTime now;
};

// What the About page shows besides its messages.
struct AboutFacts {
    bool updatesAvailable = false;
    bool automaticChecks = false;
    QString versionText; // "Version 1.2"
    std::optional<QString> helpMessage;
    std::optional<QString> backupMessage;
    std::optional<QString> noticesMessage;  // why the notices did not open
    std::optional<QString> whatsNewMessage; // why the release notes did not open
    bool confirmingClear = false;           // "Clear" was pressed: the row asks before anything goes
};

namespace SettingsPages {

// "All text history", "Pinned entries and collections", "Collection: " + name.
QString scopeLabel(const APIScope& scope);
// everything, pinned, every collection (plain character order), then `current` when it is none of them.
QList<APIScope> scopeChoices(const APIScope& current, const QStringList& collections);
// "From <program> · Last used 5 minutes ago · approved until …".
QString grantSubtitle(const APIGrant& grant, const QDateTime& now);

QList<SettingsLine> connectorSection(const AppSettings& settings, const ConnectorFacts& facts);
QList<SettingsLine> updatesSection(const AboutFacts& facts);
QList<SettingsLine> helpSection(const AboutFacts& facts);
QList<SettingsLine> dataSection(const AboutFacts& facts);

// The lines of the connector's activity block: the 8 newest entries, "tool · method · outcome · when".
QStringList activityLines(const QList<LocalAPILog::Entry>& activity, const QDateTime& now);

} // namespace SettingsPages

// The self-check, connector and About sections of the settings screen, and what their controls
// do. Owned by the screen, which asks it for the lines of these sections and hands it the actions
// of their controls. Main thread only.
class SettingsMoreSections : public QObject {
    Q_OBJECT

public:
    explicit SettingsMoreSections(SettingsServices& services, QObject* parent = nullptr);
    ~SettingsMoreSections() override;

    SelfCheckView& selfCheck() const { return *m_selfCheck; }
    // The lines of one of these sections; nothing for another section.
    std::optional<QList<SettingsLine>> lines(SettingsSection section) const;

    // The controls of these sections' lines; false when the action is another section's.
    bool toggle(const SettingsLine& line, bool on);
    bool choose(const SettingsLine& line, int index);
    bool press(SettingsAction action, const QString& subject);

    // The settings opened afresh: every message and the self-check's entries go.
    void reset();
    // The section came on screen: the self-check reads its applications again.
    void refresh();

    std::optional<QString> helpMessage() const { return m_helpMessage; }
    std::optional<QString> backupMessage() const { return m_backupMessage; }
    std::optional<QString> connectorMessage() const { return m_connectorMessage; }
    bool confirmingClear() const { return m_confirmingClear; }

    // The text of the maker's line under the Help section.
    static QString makerNotice();

    void reportProblem();
    void copyDetails();
    void exportBackup(const QString& path);
    void importBackup(const QString& path);

Q_SIGNALS:
    // Something these sections show changed.
    void linesChanged();

private:
    const SettingsServices::Parts& parts() const { return m_services.parts(); }
    QDateTime now() const;
    QString cliPath() const;
    bool openUrl(const QUrl& url) const;
    void copyOwn(const QString& text);
    void changeGrant(const QUuid& id, const std::function<void(APIGrant&)>& change);
    void removeGrant(const QUuid& id);

    SettingsServices& m_services;
    AppSettings& m_settings;
    std::unique_ptr<SelfCheckView> m_selfCheck;
    std::optional<QString> m_helpMessage;
    std::optional<QString> m_backupMessage;
    std::optional<QString> m_connectorMessage;
    std::optional<QString> m_noticesMessage;
    std::optional<QString> m_whatsNewMessage;
    bool m_confirmingClear = false;
};

} // namespace larkspan
