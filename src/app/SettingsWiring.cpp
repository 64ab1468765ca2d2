/*
 * Fills the tables of callbacks and values through which the settings screen and the welcome reach
 * the rest of the program. connectSettingsScreens builds one SettingsScreen::Platform, has
 * connectPagesOfSettings add its share, fills the nested services in `more` and hands the whole
 * over at the end. What may change while the program runs is mostly read by a callback at each
 * call, while values such as the version or the encryption state are taken once. Many callbacks
 * refer to services of the Application, which must therefore live as long as the callbacks can be
 * called.
 */
#include "app/SettingsWiring.h"

#include "app/Application.h"
#include "app/InstallPaths.h"
#include "app/UpdateManager.h"
#include "import/HistoryImport.h"
#include "import/MaccyImporter.h"
#include "privacy/KnownAIApp.h"
#include "privacy/LockManager.h"
#include "platform/Authenticator.h"
#include "privacy/PlaceholderMap.h"
#include "window/SettingsScreen.h"
#include "window/WelcomeFlow.h"

#include "app/UpdateManager.h"
#include "search/MeaningIndex.h"
#include "shortcuts/HotKeyService.h"
#include "store/ClipboardStore.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace larkspan {

namespace {

// The Pasting and AI & tools pages, the network section, the recorders and the picker.
void connectPagesOfSettings(Application& application, const DesktopFacts& facts, SettingsScreen::Platform& platform)
{
    const MeaningIndex& meaning = application.meaningIndex();
    // Copied out, so the callback below holds its own function and not a reference to `facts`,
    // which ends with the caller.
    const std::function<bool()> canSendKeys = facts.canSendKeys;
    platform.pasting = [&meaning, canSendKeys] {
        PastingFacts f;
        // Calling an empty std::function throws, so a missing check is tested for first and counts
        // as "no".
        f.canSendKeys = canSendKeys && canSendKeys();
        f.meaningAvailable = meaning.isAvailable();
        f.meaningWorking = meaning.isWorking();
        f.indexed = meaning.indexed();
        f.eligible = meaning.eligible();
        return f;
    };
    UpdateManager& updates = application.updates();
    // Worked out once, as the build's information does not change while the program runs. Without
    // a usable address the host is empty.
    const QString host =
        QUrl(UpdateManager::buildInfo().value(QString::fromLatin1(UpdateManager::feedURLKey)).toString()).host();
    platform.network = [&updates, host] {
        // Asked anew at each call, apart from the host, so a changed switch or a later check shows
        // up the next time the page reads it.
        NetworkFacts f;
        f.updatesAvailable = updates.isAvailable();
        f.automaticChecks = updates.automaticChecks();
        f.lastChecked = updates.lastChecked();
        f.host = host;
        return f;
    };
    platform.setAutomaticChecks = [&updates](bool on) { updates.setAutomaticChecks(on); };
    platform.refreshLastChecked = [&updates] { updates.refreshLastChecked(); };
    platform.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    platform.applications = facts.applications;
    const ClipboardStore& store = application.store();
    // Goes through the history at each call, so applications of newer entries are included.
    platform.ruleApps = [&store] { return RuleEditor::knownApps(store.items()); };
    HotKeyService& hotKeys = application.hotKeys();
    // Suspending and resuming are a pair: whoever calls the first has to call the second, or the
    // hot keys stay suspended.
    platform.suspendHotKeys = [&hotKeys] { hotKeys.suspendShortcuts(); };
    platform.resumeHotKeys = [&hotKeys] { hotKeys.resumeShortcuts(); };
    platform.beep = facts.beep;
}

} // namespace

void connectSettingsScreens(Application& application, DesktopFacts facts)
{
    SettingsScreen::Platform platform;
    // Holds a copy of `facts`, since the parameter is gone once this function returns. The three
    // checks run at each call; the other fields repeat what was known at start-up.
    platform.health = [facts] {
        HealthFacts h;
        h.canSendKeys = facts.canSendKeys && facts.canSendKeys();
        h.canCaptureScreen = facts.canCaptureScreen && facts.canCaptureScreen();
        h.trayHost = facts.trayHost && facts.trayHost();
        h.aiUnavailableReason = facts.aiUnavailableReason;
        // `encrypted` decides first: when it is false the answer is none, whatever keyInKeyring
        // says. Encrypted with keyInKeyring false gives keyFile.
        h.encryption = !facts.encrypted     ? HealthFacts::Encryption::none
                       : facts.keyInKeyring ? HealthFacts::Encryption::keyring
                                            : HealthFacts::Encryption::keyFile;
        h.noEncryptionReason = facts.keyProblem;
        h.demo = facts.demo;
        return h;
    };
    // An application goes by its first Linux identity, and by its bundleID only when it has none.
    platform.installedAIApps = [] {
        QList<PrivacyFacts::App> apps;
        // Paste rules are keyed by the identity the paste road sees: the desktop entry's id.
        for (const KnownAIApp& app : KnownAIApp::installed())
            apps.append({app.linuxIdentities.value(0, app.bundleID), app.name});
        return apps;
    };
    PlaceholderMap& placeholders = application.placeholders();
    platform.maskedCount = [&placeholders] { return placeholders.rememberedCount(); };
    platform.forgetMasked = [&placeholders] { placeholders.clear(); };
    platform.chooseImportFile = facts.chooseImportFile;
    ClipboardStore& store = application.store();
    // Success and failure both come back as a message to show, so the caller learns the outcome
    // from the text alone. Only an Error is turned into a message; other exceptions pass through.
    platform.importFrom = [&store](const QString& path) {
        try {
            const MaccyImporter::Result read = MaccyImporter::read(path);
            return read.completed(HistoryImport::maccyEntries(store, read.entries, {})).message();
        } catch (const Error& error) {
            return error.errorDescription();
        }
    };
    LockManager& lock = application.lock();
    platform.turnOnLock = [&lock](const QString& password, std::function<void(bool, const QString&)> done) {
        // `done` is copied into the answer's callback, so it stays valid if the answer comes after
        // this call has returned.
        lock.turnOnUnlock(Password(password), [done](const Authenticator::Answer& answer) {
            if (answer.outcome == Authenticator::Outcome::passed) {
                done(true, {});
                return;
            }
            // Two wordings, so that a desktop that cannot check passwords is not mistaken for a
            // failed confirmation. The authenticator's own explanation, when there is one, follows
            // after a space.
            QString message = answer.outcome == Authenticator::Outcome::unavailable
                                  ? QStringLiteral("Larkspan can't check your password here, so the lock stays off.")
                                  : QStringLiteral("Couldn't confirm it's you, so the lock stays off.");
            if (!answer.problem.isEmpty())
                message += QLatin1Char(' ') + answer.problem;
            done(false, message);
        });
    };
    platform.quit = facts.quit;
    platform.version = QCoreApplication::applicationVersion();
    // Has to come before the move at the end, as it writes into the same `platform`.
    connectPagesOfSettings(application, facts, platform);

    // A reference into `platform`, so what is set here travels along with it; it must not be used
    // after the move.
    SettingsMoreSections::Services& more = platform.more;
    more.store = &store;
    more.snippets = &application.snippets();
    more.apiLog = &application.apiLog();
    const InstallPaths install = InstallPaths::standard();
    const QString programDir = QCoreApplication::applicationDirPath();
    // Worked out at each call from copies of both folders, whereas the notices file below is
    // settled once.
    more.cliPath = [install, programDir] { return install.cliPath(programDir); };
    UpdateManager& updates = application.updates();
    more.updates = [&updates] {
        return SettingsMoreSections::Updates{updates.isAvailable(), updates.automaticChecks(), updates.versionText()};
    };
    more.setAutomaticChecks = [&updates](bool on) { updates.setAutomaticChecks(on); };
    more.checkNow = [&updates] { updates.checkNow(); };
    more.whatsNewURL = UpdateManager::whatsNewURL();
    more.noticesFile = install.noticesFile(programDir);
    // The caller's opener, unlike platform.openUrl, which goes straight to QDesktopServices.
    more.openUrl = facts.openUrl;
    more.diagnostics = [&application] { return application.diagnostics(); };
    more.chooseBackupToSave = facts.chooseBackupToSave;
    more.chooseBackupToOpen = facts.chooseBackupToOpen;
    more.selfCheck.frontmost = facts.frontmost;
    more.selfCheck.knownApps = facts.knownApps;
    more.selfCheck.ownPid = QCoreApplication::applicationPid();
    more.selfCheck.names = application.nameTagger();
    more.selfCheck.ownIdentity = QStringLiteral("larkspan");
    // Last use of `platform`: a field set after this would not reach the settings screen.
    SettingsScreen::setPlatform(std::move(platform));

    // The welcome gets a reader of its own with a second copy of `facts`, independent of the
    // settings screen. The two permissions are checked at each reading, so one granted in the
    // meantime shows; the AI reason stays as it was at start-up.
    WelcomeFlow::setChecksReader([facts] {
        WelcomeFlow::Checks checks;
        checks.canSendKeys = facts.canSendKeys && facts.canSendKeys();
        checks.canCaptureScreen = facts.canCaptureScreen && facts.canCaptureScreen();
        checks.aiUnavailableReason = facts.aiUnavailableReason;
        return checks;
    });
}

} // namespace larkspan
