/*
 * Answers the window's questions about the desktop and this run by passing them on to the platform
 * layers at each call, so a changed answer shows at the next reading; only the run's own facts are
 * fixed at construction. A null desktop or application list is allowed and becomes false, empty or
 * no value, while the meaning index, tray and caret are references and must exist. Answers come
 * back on return, except the caret's, which goes to a callback.
 */
#include "app/DesktopSources.h"

#include "ai/AIService.h"
#include "app/InstallPaths.h"
#include "platform/DesktopChecks.h"
#include "platform/InstalledApps.h"
#include "platform/StatusItem.h"
#include "privacy/KnownAIApp.h"
#include "search/MeaningIndex.h"
#include "shortcuts/CaretAnchor.h"

#include <QCoreApplication>

namespace larkspan {

// With a model service its answer stands alone: the run's reason is not a fallback when the
// service gives none.
std::optional<QString> DesktopHealth::aiUnavailableReason() const
{
    return m_ai ? m_ai->unavailableReason() : m_run.aiUnavailableReason;
}

HealthFacts DesktopHealth::health() const
{
    HealthFacts h;
    h.canSendKeys = m_desktop && m_desktop->canSendKeys();
    h.canCaptureScreen = m_desktop && m_desktop->canCaptureScreen();
    h.trayHost = m_desktop && m_desktop->hasTray();
    h.aiUnavailableReason = aiUnavailableReason();
    // The keyring flag counts only for an encrypted run; with encrypted false and keyInKeyring
    // true the result is still none.
    h.encryption = !m_run.encrypted     ? HealthFacts::Encryption::none
                   : m_run.keyInKeyring ? HealthFacts::Encryption::keyring
                                        : HealthFacts::Encryption::keyFile;
    h.noEncryptionReason = m_run.keyProblem;
    h.demo = m_run.demo;
    h.nameHeldBy = m_desktop ? m_desktop->nameHeldBy() : std::nullopt;
    return h;
}

HelperFacts DesktopHealth::helpers() const
{
    HelperFacts h;
    h.canSendKeys = m_desktop && m_desktop->canSendKeys();
    h.canCaptureScreen = m_desktop && m_desktop->canCaptureScreen();
    h.aiUnavailableReason = aiUnavailableReason();
    return h;
}

PastingFacts PastingFactsSource::pasting() const
{
    PastingFacts f;
    f.canSendKeys = m_desktop && m_desktop->canSendKeys();
    f.meaningAvailable = m_meaning.isAvailable();
    f.meaningWorking = m_meaning.isWorking();
    f.indexed = m_meaning.indexed();
    f.eligible = m_meaning.eligible();
    return f;
}

QList<AppChoice> DesktopAppDirectory::applications() const
{
    QList<AppChoice> choices;
    if (m_installed) {
        for (const InstalledApps::Listed& app : m_installed->all())
            choices.append(AppChoice{app.desktopId, app.name, app.icon});
    }
    return choices;
}

// An app without a Linux identity is listed under its bundleID, so its entry still has a key.
QList<PrivacyFacts::App> DesktopAppDirectory::installedAIApps() const
{
    QList<PrivacyFacts::App> apps;
    // Paste rules are keyed by the identity the paste road sees: the desktop entry's id.
    for (const KnownAIApp& app : KnownAIApp::installed())
        apps.append({app.linuxIdentities.value(0, app.bundleID), app.name});
    return apps;
}

QList<SelfCheck::Known> DesktopAppDirectory::knownApps() const
{
    return m_installed ? SelfCheck::knownApps(*m_installed) : QList<SelfCheck::Known>();
}

std::optional<QString> DesktopAppDirectory::appName(const QString& identity) const
{
    // The desktop entry's Name, found as a live copy's is (by id, then by window class).
    const std::optional<InstalledApps::App> app = m_installed ? m_installed->locate(identity) : std::nullopt;
    // An entry with an empty name counts as not found, so a returned name is never blank.
    if (!app || app->name.isEmpty())
        return std::nullopt;
    return app->name;
}

QString InstalledProgramFiles::cliPath() const
{
    return InstallPaths::standard().cliPath(QCoreApplication::applicationDirPath());
}

QString InstalledProgramFiles::noticesFile() const
{
    return InstallPaths::standard().noticesFile(QCoreApplication::applicationDirPath());
}

QRect PopoverPlacement::trayIcon() const
{
    return m_tray.geometry();
}

void PopoverPlacement::caret(std::function<void(std::optional<QRect>)> answer)
{
    // The rectangle grows outward to whole pixels, so the caret stays covered: x 10.4 with width 1
    // spans 10.4 to 11.4 and becomes x 10 with width 2.
    m_caret.request([answer = std::move(answer)](std::optional<QRectF> caret) {
        answer(caret ? std::optional<QRect>(caret->toAlignedRect()) : std::nullopt);
    });
}

} // namespace larkspan
