#pragma once

#include "window/AppPicker.h"

#include <QList>
#include "platform/AppActivation.h"
#include "privacy/SelfCheck.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace larkspan {

class Application;

// What the settings screen and the welcome read of this desktop, gathered by the program's
// start-up (the only place that sees the platform layers).
struct DesktopFacts {
    std::function<bool()> canSendKeys;
    std::function<bool()> canCaptureScreen;
    std::function<bool()> trayHost;
    bool keyInKeyring = false; // the storage key came from the keyring (else the key file, or none)
    bool encrypted = false;
    QString keyProblem; // why there is no storage key
    bool demo = false;
    std::optional<QString> aiUnavailableReason;
    std::function<void()> quit; // the program's ordinary way out
    // The file dialog for the other clipboard manager's database; empty when cancelled.
    std::function<QString()> chooseImportFile;
    // The installed applications the picker offers (their desktop entries).
    std::function<QList<AppChoice>()> applications;
    std::function<void()> beep; // the keyboard bell
    // Opens an address with the desktop's program for it (mail, browser, text viewer).
    std::function<bool(const QUrl&)> openUrl;
    // The backup's file dialogs; empty when cancelled.
    std::function<QString(const QString& suggestedName)> chooseBackupToSave;
    std::function<QString()> chooseBackupToOpen;
    // The self-check: the window in front, and the applications looked for by name.
    std::function<std::optional<RunningApp>()> frontmost;
    std::function<QList<SelfCheck::Known>()> knownApps;
};

// Hands the settings screen, the welcome and the release-note card what they need.
void connectSettingsScreens(Application& application, DesktopFacts facts);

} // namespace larkspan
