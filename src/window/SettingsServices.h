#pragma once

#include "platform/FileDialogs.h"
#include "privacy/SelfCheck.h"
#include "support/Diagnostics.h"
#include "window/AppPicker.h"
#include "window/SettingsRows.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace larkspan {

class AIService;
class AppSettings;
class Clock;
class ClipboardStore;
class HotKeyService;
class KeySender;
class Launcher;
class LocalAPILog;
class LockManager;
class NameTagger;
class PlaceholderMap;
class SnippetStore;
class Workspace;

// What the settings screen and the welcome read of this desktop and this run, tested afresh on
// every call.
class HealthSource {
public:
    virtual ~HealthSource() = default;
    // The health check.
    virtual HealthFacts health() const = 0;
    // The welcome's part of it.
    virtual HelperFacts helpers() const = 0;
};

// What the Pasting page reads besides the settings.
class PastingSource {
public:
    virtual ~PastingSource() = default;
    virtual PastingFacts pasting() const = 0;
};

// The update checker as the Network section and the About page show and switch it.
class UpdateChecks {
public:
    virtual ~UpdateChecks() = default;
    // Updating exists in this build (a feed and its key are named).
    virtual bool isAvailable() const = 0;
    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool on) = 0;
    virtual std::optional<QDateTime> lastChecked() const = 0;
    // Reads the date of the last check again.
    virtual void refreshLastChecked() = 0;
    virtual void checkNow() = 0;
    virtual QString versionText() const = 0; // "Version 1.2"
    virtual QString feedHost() const = 0;    // the update server's host name
};

// The applications the settings name.
class AppDirectory {
public:
    virtual ~AppDirectory() = default;
    // Every installed application, for the picker of "Add app…".
    virtual QList<AppChoice> applications() const = 0;
    // The known AI applications installed here, in table order (Safe Paste's switches).
    virtual QList<PrivacyFacts::App> installedAIApps() const = 0;
    // The applications the self-check looks for by name, installed or not.
    virtual QList<SelfCheck::Known> knownApps() const = 0;
    // The name an application's identity (a desktop-entry id, or a window class) stands for, as a
    // copy from it is named; nothing when no installed application has it.
    virtual std::optional<QString> appName(const QString& identity) const = 0;
};

// The program's own files, looked for each time they are asked for (an install may come meanwhile).
class ProgramFiles {
public:
    virtual ~ProgramFiles() = default;
    // larkspan-cli: beside the running program, or where the install step puts it.
    virtual QString cliPath() const = 0;
    // The open-source notices installed with the program; empty when there are none.
    virtual QString noticesFile() const = 0;
};

// The problem report's snapshot of this run.
class ProblemReport {
public:
    virtual ~ProblemReport() = default;
    virtual Diagnostics diagnostics() const = 0;
};

// What the settings screen and the welcome need of the program. The composition root makes one and
// hands it to the screens QML makes (their required `services` property). What it names must
// outlive it; every pointer may be null, and what needs a missing part does nothing. Main thread
// only.
class SettingsServices : public QObject {
    Q_OBJECT

public:
    struct Parts {
        AppSettings& settings;
        ClipboardStore& store;
        SnippetStore* snippets = nullptr;       // the backup's snippets
        LocalAPILog* apiLog = nullptr;          // the connector's activity
        PlaceholderMap* placeholders = nullptr; // Safe Paste's masked details
        LockManager* lock = nullptr;            // checks the login password that turns the lock on
        HotKeyService* hotKeys = nullptr;       // off while a shortcut is recorded
        KeySender* keys = nullptr;              // the keyboard bell of a refused shortcut
        const HealthSource* health = nullptr;
        // The model service whose availability the health check and the welcome show: they follow
        // its changes, and their "Check again" asks it afresh.
        AIService* ai = nullptr;
        const PastingSource* pasting = nullptr;
        UpdateChecks* updates = nullptr;
        const AppDirectory* apps = nullptr;
        const Workspace* workspace = nullptr; // the application in front, for the self-check
        Launcher* launcher = nullptr;         // opens addresses and files with the desktop's programs
        FileDialogs* files = nullptr;         // where a backup goes, which file is imported
        const ProgramFiles* programFiles = nullptr;
        const ProblemReport* report = nullptr;
        Clock* clock = nullptr; // none: the system clock
        QString version{};      // this program's version, for the footer
        QUrl whatsNewURL{};
        // This program's process and identity: never taken for "the other application".
        qint64 ownPid = 0;
        QString ownIdentity{};
        // Recognises person names for the self-check's trial (none: names are never found).
        std::shared_ptr<const NameTagger> names{};
    };

    explicit SettingsServices(Parts parts, QObject* parent = nullptr);

    const Parts& parts() const { return m_parts; }
    AppSettings& settings() const { return m_parts.settings; }
    ClipboardStore& store() const { return m_parts.store; }
    Clock& clock() const;

    // A screen asked to quit the program through its ordinary way out.
    void requestQuit() { Q_EMIT quitRequested(); }

Q_SIGNALS:
    void quitRequested();

private:
    Parts m_parts;
};

} // namespace larkspan
