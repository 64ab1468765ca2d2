#pragma once

#include "window/SettingsServices.h"
#include "window/WindowsModule.h"

#include <QString>

#include <optional>

namespace larkspan {

class CaretAnchor;
class DesktopChecks;
class InstalledApps;
class AIService;
class MeaningIndex;
class StatusItem;

// What the window state reads of the desktop and of this run, over the platform layers main()
// made. Main thread only; everything they are made over must outlive them.

// The health check: what the desktop allows now, and how this run keeps its files.
class DesktopHealth final : public HealthSource {
public:
    struct Run {
        bool encrypted = false;    // the files are sealed with a storage key
        bool keyInKeyring = false; // that key came from the keyring (else the key file)
        QString keyProblem;        // why there is no storage key
        bool demo = false;
        std::optional<QString> aiUnavailableReason; // without a model service
    };
    // `desktop` none: nothing works. `ai`: the model service, asked at every reading whether the
    // local model answers (none: `run`'s reason stands).
    DesktopHealth(const DesktopChecks* desktop, Run run, AIService* ai = nullptr)
        : m_desktop(desktop), m_run(std::move(run)), m_ai(ai)
    { }
    HealthFacts health() const override;
    HelperFacts helpers() const override;

private:
    std::optional<QString> aiUnavailableReason() const;

    const DesktopChecks* m_desktop;
    Run m_run;
    AIService* m_ai;
};

// The Pasting page's facts: whether keys can be sent, and how far the meaning index got.
class PastingFactsSource final : public PastingSource {
public:
    PastingFactsSource(const DesktopChecks* desktop, const MeaningIndex& meaning)
        : m_desktop(desktop), m_meaning(meaning)
    { }
    PastingFacts pasting() const override;

private:
    const DesktopChecks* m_desktop;
    const MeaningIndex& m_meaning;
};

// The applications the settings name: the desktop's entries and the known AI applications.
class DesktopAppDirectory final : public AppDirectory {
public:
    // `installed` none: no application is listed or found.
    explicit DesktopAppDirectory(const InstalledApps* installed) : m_installed(installed) { }
    QList<AppChoice> applications() const override;
    QList<PrivacyFacts::App> installedAIApps() const override;
    QList<SelfCheck::Known> knownApps() const override;
    std::optional<QString> appName(const QString& identity) const override;

private:
    const InstalledApps* m_installed;
};

// The program's own files where the install step puts them (InstallPaths), beside the running
// program first.
class InstalledProgramFiles final : public ProgramFiles {
public:
    QString cliPath() const override;
    QString noticesFile() const override;
};

// Where the popover opens: under the tray icon where the tray tells where that is, else at the
// caret, else at the pointer.
class PopoverPlacement final : public PopoverAnchors {
public:
    PopoverPlacement(const StatusItem& tray, CaretAnchor& caret) : m_tray(tray), m_caret(caret) { }
    QRect trayIcon() const override;
    void caret(std::function<void(std::optional<QRect>)> answer) override;

private:
    const StatusItem& m_tray;
    CaretAnchor& m_caret;
};

} // namespace larkspan
