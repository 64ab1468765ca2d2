#include "window/SettingsScreen.h"

#include "settings/AppSettings.h"
#include "settings/MenuBarIcon.h"
#include "settings/SensitiveMode.h"
#include "settings/Shortcut.h"
#include "window/ContentView.h"
#include "window/WindowRoute.h"

#include <QCoreApplication>
#include <QUrl>

namespace larkspan {

using Page = WindowTypes::SettingsPage;

namespace {

SettingsScreen::Platform& sharedPlatform()
{
    static SettingsScreen::Platform platform;
    return platform;
}

const QString kGeneral = QStringLiteral("General");
const QString kHealth = QStringLiteral("Health check");
const QString kSwitching = QStringLiteral("Switching from another clipboard app");
const QString kPrivacy = QStringLiteral("Privacy");
const QString kSafePaste = QStringLiteral("Safe Paste: mask private details for AI apps");
const QString kPasteGuard = QStringLiteral("Paste Guard");
const QString kNeverRecord = QStringLiteral("Never record copies from");
const QString kPasting = QStringLiteral("Pasting");
const QString kPasteRules = QStringLiteral("Paste rules for apps");
const QString kCopyRules = QStringLiteral("Copy rules");
const QString kSearchAndCopying = QStringLiteral("Search and copying");
const QString kNetwork = QStringLiteral("Network");
const QString kAIActions = QStringLiteral("On-device AI actions");
const QString kCustomActions = QStringLiteral("Your own AI actions");

QStringList sectionTitles(Page page)
{
    switch (page) {
    case Page::general: return {kGeneral, kHealth, kSwitching};
    case Page::privacy: return {kPrivacy, kSafePaste, kNetwork, kPasteGuard, SettingsMoreSections::kSelfCheck, kNeverRecord};
    case Page::pasting: return {kPasting, kPasteRules, kCopyRules, kSearchAndCopying};
    case Page::tools: return {kAIActions, kCustomActions, SettingsMoreSections::kConnector};
    case Page::about: return {SettingsMoreSections::kUpdates, SettingsMoreSections::kHelp, SettingsMoreSections::kData};
    }
    return {};
}

} // namespace

void SettingsScreen::setPlatform(Platform platform)
{
    sharedPlatform() = std::move(platform);
}

const SettingsScreen::Platform& SettingsScreen::platform()
{
    return sharedPlatform();
}

SettingsScreen::SettingsScreen(QObject* parent) : QObject(parent), m_platform(sharedPlatform()) { }

SettingsScreen::SettingsScreen(AppSettings& settings, Platform platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform))
{
    attach(settings);
}

SettingsScreen::~SettingsScreen()
{
    *m_alive = false;
}

ContentView* SettingsScreen::content() const
{
    return m_content.data();
}

void SettingsScreen::setContent(ContentView* content)
{
    if (m_content || !content)
        return;
    m_content = content;
    m_page = content->route()->settingsPage();
    // The screen stays made while the popover lives; what it shows starts afresh at each opening.
    connect(content->route(), &WindowRoute::showSettingsChanged, this, [this] {
        if (!m_content || !m_content->route()->showSettings())
            return;
        m_importMessage.reset();
        m_lockMessage.reset();
        if (m_more)
            m_more->reset();
        const Page page = m_content->route()->settingsPage();
        refresh();
        if (page != m_page) {
            m_page = page;
            rebuildSections();
            Q_EMIT pageChanged();
        }
    });
    attach(content->services().settings);
    followContent();
    m_more->setStore(&content->services().store);
    m_more->setSnippets(content->services().snippets);
    Q_EMIT contentChanged();
    Q_EMIT pageChanged();
}

// Every section's model is made once and kept: QML's layouts may still refer to the delegates of
// the page shown before, so nothing they show is deleted under them.
void SettingsScreen::attach(AppSettings& settings)
{
    m_settings = &settings;
    m_more = std::make_unique<SettingsMoreSections>(settings, m_platform.more);
    connect(m_more.get(), &SettingsMoreSections::linesChanged, this, [this] { updateLines(); });
    for (Page page : {Page::general, Page::pasting, Page::privacy, Page::tools, Page::about}) {
        for (const QString& title : sectionTitles(page))
            m_sections.push_back(std::make_unique<SettingsLinesModel>(title));
    }
    connect(&settings, &AppSettings::changed, this, [this] { updateLines(); });
    connect(&settings, &AppSettings::loginErrorChanged, this, [this] { updateLines(); });
    attachPages();
    refresh();
    rebuildSections();
}

void SettingsScreen::setPage(Page page)
{
    if (page == m_page)
        return;
    stopRecording();
    m_page = page;
    rebuildSections();
    Q_EMIT pageChanged();
}

QStringList SettingsScreen::pageTitles()
{
    return {QStringLiteral("General"), QStringLiteral("Pasting"), QStringLiteral("Privacy"),
            QStringLiteral("AI & tools"), QStringLiteral("About")};
}

QString SettingsScreen::pageTitle(Page page)
{
    return pageTitles().value(int(page));
}

std::optional<Page> SettingsScreen::pageFromTitle(const QString& title)
{
    const qsizetype i = pageTitles().indexOf(title);
    if (i < 0)
        return std::nullopt;
    return Page(i);
}

QString SettingsScreen::footerText(const QString& version)
{
    return QStringLiteral("Larkspan ") + version;
}

QList<QObject*> SettingsScreen::sections() const
{
    QList<QObject*> out;
    for (const QString& title : sectionTitles(m_page)) {
        if (title == SettingsMoreSections::kSelfCheck && m_more)
            out.append(&m_more->selfCheck());
        else
            out.append(section(title));
    }
    return out;
}

SettingsLinesModel* SettingsScreen::section(const QString& title) const
{
    if (!sectionTitles(m_page).contains(title))
        return nullptr;
    for (const auto& s : m_sections) {
        if (s->title() == title)
            return s.get();
    }
    return nullptr;
}

void SettingsScreen::rebuildSections()
{
    refreshPageFacts();
    updateLines();
    Q_EMIT sectionsChanged();
}

void SettingsScreen::refresh()
{
    m_health = m_platform.health ? m_platform.health() : HealthFacts{};
    m_maskedCount = m_platform.maskedCount ? m_platform.maskedCount() : 0;
    refreshPageFacts();
    if (m_more)
        m_more->refresh();
    updateLines();
}

void SettingsScreen::updateLines()
{
    if (!m_settings)
        return;
    const AppSettings& s = *m_settings;
    for (QObject* shown : sections()) {
        auto* section = qobject_cast<SettingsLinesModel*>(shown);
        if (!section)
            continue;
        const QString& t = section->title();
        if (const auto lines = pageLines(t)) {
            section->setLines(*lines);
            continue;
        }
        QList<SettingsLine> lines;
        if (auto more = m_more->lines(t))
            lines = *more;
        else if (t == kGeneral)
            lines = SettingsPages::generalSection(s);
        else if (t == kHealth)
            lines = SettingsPages::healthSection(m_health);
        else if (t == kSwitching)
            lines = SettingsPages::switchingSection(m_importMessage);
        else if (t == kPrivacy)
            lines = SettingsPages::privacySection(s, m_lockMessage, m_askingLockPassword, m_authenticating);
        else if (t == kSafePaste) {
            PrivacyFacts facts;
            if (m_platform.installedAIApps)
                facts.installedAIApps = m_platform.installedAIApps();
            facts.maskedCount = m_maskedCount;
            lines = SettingsPages::safePasteSection(s, facts);
        } else if (t == kPasteGuard)
            lines = SettingsPages::pasteGuardSection(s);
        else if (t == kNeverRecord)
            lines = SettingsPages::neverRecordSection(s);
        section->setLines(lines);
    }
}

void SettingsScreen::toggle(const QString& id, bool on)
{
    if (!m_settings || pageToggle(id, on) || m_more->toggle(id, on))
        return;
    AppSettings& s = *m_settings;
    if (id == QLatin1String("launchAtLogin"))
        s.setLaunchAtLogin(on);
    else if (id == QLatin1String("showCountInMenuBar"))
        s.setShowCountInMenuBar(on);
    else if (id == QLatin1String("hideMenuBarIcon"))
        s.setHideMenuBarIcon(on);
    else if (id == QLatin1String("quickPasteKeys"))
        s.setQuickPasteKeys(on);
    else if (id == QLatin1String("showCommandHints"))
        s.setShowCommandHints(on);
    else if (id == QLatin1String("requireUnlock")) {
        if (on) {
            turnLockOn();
        } else {
            m_lockMessage.reset();
            m_askingLockPassword = false;
            s.setRequireUnlock(false);
        }
    } else if (id == QLatin1String("spotlightEnabled")) {
        if (!s.requireUnlock())
            s.setSpotlightEnabled(on);
    } else if (id == QLatin1String("clearSecretsAfterPaste"))
        s.setClearSecretsAfterPaste(on);
    else if (id == QLatin1String("restoreAutomatically"))
        s.setRestoreAutomatically(on);
    else if (id == QLatin1String("maskNames"))
        s.setMaskNames(on);
    else if (id == QLatin1String("pasteGuard"))
        s.setPasteGuard(on);
    else if (id == QLatin1String("stripInvisibleOnCopy"))
        s.setStripInvisibleOnCopy(on);
    else if (id.startsWith(QLatin1String("safePaste:"))) {
        const QString appId = id.mid(10);
        if (m_platform.installedAIApps) {
            for (const PrivacyFacts::App& app : m_platform.installedAIApps()) {
                if (app.id == appId)
                    SettingsPages::setSafePaste(s, on, app.id, app.name);
            }
        }
    }
    // A switch the settings refused (or that waits for the password) shows the stored value again.
    updateLines();
}

void SettingsScreen::submitPassword(const QString& id, const QString& password)
{
    if (id != QLatin1String("lockPassword") || !m_askingLockPassword || m_authenticating || !m_platform.turnOnLock
        || password.isEmpty())
        return;
    m_authenticating = true;
    updateLines();
    m_platform.turnOnLock(password, [this, alive = m_alive](bool passed, const QString& message) {
        if (!*alive)
            return;
        m_authenticating = false;
        if (passed) {
            m_askingLockPassword = false;
            m_lockMessage.reset();
            m_settings->setRequireUnlock(true);
        } else {
            m_lockMessage =
                message.isEmpty() ? QStringLiteral("Couldn't confirm it's you, so the lock stays off.") : message;
        }
        updateLines();
    });
}

void SettingsScreen::turnLockOn()
{
    if (m_authenticating)
        return;
    // The login password is typed into the page: the lock turns on once it passes.
    if (m_platform.turnOnLock) {
        m_askingLockPassword = true;
        m_lockMessage.reset();
        updateLines();
        return;
    }
    const auto answered = [this, alive = m_alive](bool passed) {
        if (!*alive)
            return;
        m_authenticating = false;
        if (passed) {
            m_lockMessage.reset();
            m_settings->setRequireUnlock(true);
        } else {
            m_lockMessage = QStringLiteral("Couldn't confirm it's you, so the lock stays off.");
        }
        updateLines();
    };
    if (!m_platform.authenticator) {
        // Nothing here can confirm the user: a lock nobody can open is refused.
        answered(false);
        return;
    }
    m_authenticating = true;
    m_platform.authenticator(QStringLiteral("Turn on the Larkspan lock"), answered);
}

void SettingsScreen::choose(const QString& id, int index)
{
    if (!m_settings || index < 0 || pageChoose(id, index) || m_more->choose(id, index))
        return;
    AppSettings& s = *m_settings;
    const auto pick = [index](const auto& values) {
        using T = std::decay_t<decltype(values.front())>;
        return index < values.size() ? std::optional<T>(values[index]) : std::nullopt;
    };
    if (id == QLatin1String("openLocation")) {
        if (const auto v = pick(allOpenLocations()))
            s.setOpenLocation(*v);
    } else if (id == QLatin1String("menuBarSymbol")) {
        if (index < MenuBarIcon::symbols().size())
            s.setMenuBarSymbol(MenuBarIcon::symbols()[index].name);
    } else if (id == QLatin1String("quickPasteModifier")) {
        if (const auto v = pick(allQuickPasteModifiers()))
            s.setQuickPasteModifier(*v);
    } else if (id == QLatin1String("historyLimit")) {
        if (const auto v = pick(SettingsPages::historyLimits()))
            s.setHistoryLimit(*v);
    } else if (id == QLatin1String("lockAfterMinutes")) {
        if (const auto v = pick(SettingsPages::lockMinutes()))
            s.setLockAfterMinutes(*v);
    } else if (id == QLatin1String("sensitiveMode")) {
        if (const auto v = pick(QList<SensitiveMode>{SensitiveMode::expire, SensitiveMode::skip, SensitiveMode::keep}))
            s.setSensitiveMode(*v);
    } else if (id == QLatin1String("retentionDays")) {
        if (const auto v = pick(SettingsPages::retentionDays()))
            s.setRetentionDays(*v);
    } else if (id == QLatin1String("safePasteHours")) {
        if (const auto v = pick(SettingsPages::safePasteHours()))
            s.setSafePasteHours(*v);
    }
    updateLines();
}

void SettingsScreen::press(const QString& id)
{
    if (!m_settings || pagePress(id) || m_more->press(id))
        return;
    AppSettings& s = *m_settings;
    if (id == QLatin1String("checkAgain")) {
        refresh();
    } else if (id == QLatin1String("replayTutorial")) {
        s.setHasSeenWelcome(false);
    } else if (id == QLatin1String("importMaccy")) {
        if (!m_platform.chooseImportFile) {
            Q_EMIT importFileWanted();
            return;
        }
        const QString path = m_platform.chooseImportFile();
        if (!path.isEmpty())
            importFile(QUrl::fromLocalFile(path));
    } else if (id == QLatin1String("forgetMasked")) {
        if (m_platform.forgetMasked)
            m_platform.forgetMasked();
        m_maskedCount = 0;
        updateLines();
    } else if (id.startsWith(QLatin1String("ignored:"))) {
        QMap<QString, QString> apps = s.ignoredApps();
        if (apps.remove(id.mid(8)) > 0)
            s.setIgnoredApps(apps);
    } else if (id == QLatin1String("resetIgnoredApps")) {
        s.setIgnoredApps(AppSettings::defaultIgnoredApps());
    }
}

void SettingsScreen::importFile(const QUrl& file)
{
    if (!file.isLocalFile() || !m_platform.importFrom)
        return;
    m_importMessage = m_platform.importFrom(file.toLocalFile());
    updateLines();
}

void SettingsScreen::back()
{
    if (m_content)
        m_content->route()->closeSettings();
}

void SettingsScreen::quit()
{
    if (m_platform.quit)
        m_platform.quit();
    else
        QCoreApplication::quit();
}

} // namespace larkspan
