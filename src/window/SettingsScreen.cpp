#include "window/SettingsScreen.h"

#include "ai/AIAction.h"
#include "ai/AIActions.h"
#include "ai/AIService.h"
#include "import/HistoryImport.h"
#include "import/MaccyImporter.h"
#include "platform/Authenticator.h"
#include "platform/Launcher.h"
#include "privacy/LockManager.h"
#include "privacy/PlaceholderMap.h"
#include "settings/AppPasteRule.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "window/NetworkStatus.h"
#include "window/WindowRoute.h"

#include <QDir>
#include <QHash>
#include <QUrl>

namespace larkspan {

using Page = WindowTypes::SettingsPage;

namespace {

// Reads the other clipboard manager's database at `path` into the history: the summary sentence,
// or the reader's sentence when it cannot be read. Each entry's program is named as a live copy's
// is, by the desktop's applications (`apps`; none: no names).
QString importOtherAppHistory(ClipboardStore& store, const QString& path, const AppDirectory* apps)
{
    try {
        const MaccyImporter::Result read = MaccyImporter::read(path);
        // Many rows name the same few programs: each is looked up once.
        QHash<QString, std::optional<QString>> names;
        auto appName = [&](const QString& identity) -> std::optional<QString> {
            if (!apps)
                return std::nullopt;
            const auto known = names.constFind(identity);
            if (known != names.cend())
                return *known;
            return *names.insert(identity, apps->appName(identity));
        };
        return read.completed(HistoryImport::maccyEntries(store, read.entries, appName)).message();
    } catch (const Error& error) {
        return error.errorDescription();
    }
}

// What the lock's row says when the login password did not turn it on.
QString lockRefusal(const Authenticator::Answer& answer)
{
    QString message = answer.outcome == Authenticator::Outcome::unavailable
                          ? QStringLiteral("Larkspan can't check your password here, so the lock stays off.")
                          : QStringLiteral("Couldn't confirm it's you, so the lock stays off.");
    if (!answer.problem.isEmpty())
        message += QLatin1Char(' ') + answer.problem;
    return message;
}

const QList<Page>& allPages()
{
    static const QList<Page> pages{Page::general, Page::pasting, Page::privacy, Page::tools, Page::about};
    return pages;
}

} // namespace

// Made by a view: the desktop's facts are read when the screen first shows.
SettingsScreen::SettingsScreen(QObject* parent) : QObject(parent), m_readWhenShown(true) { }

SettingsScreen::SettingsScreen(SettingsServices& services, QObject* parent) : QObject(parent), m_readWhenShown(false)
{
    setServices(&services);
}

SettingsScreen::~SettingsScreen()
{
    *m_alive = false;
}

SettingsServices* SettingsScreen::services() const
{
    return m_services.data();
}

void SettingsScreen::setServices(SettingsServices* services)
{
    if (m_services || !services)
        return;
    m_services = services;
    attach();
    if (m_route)
        followRoute();
    Q_EMIT servicesChanged();
}

WindowRoute* SettingsScreen::route() const
{
    return m_route.data();
}

void SettingsScreen::setRoute(WindowRoute* route)
{
    if (m_route || !route)
        return;
    m_route = route;
    if (m_services)
        followRoute();
    Q_EMIT routeChanged();
}

// The screen stays made while the popover lives; what it shows starts afresh at each opening, and
// closing the settings ends a recording (the hot keys come back) and drops what was being edited.
void SettingsScreen::followRoute()
{
    connect(m_route, &WindowRoute::showSettingsChanged, this, [this] {
        if (!m_route)
            return;
        const bool shown = m_route->showSettings();
        if (shown) {
            m_importMessage.reset();
            m_lockMessage.reset();
            m_more->reset();
            const Page page = m_route->settingsPage();
            refresh();
            if (page != m_page) {
                m_page = page;
                rebuildSections();
                Q_EMIT pageChanged();
            }
        }
        stopRecording();
        if (!shown) {
            closeEditors();
            if (m_picking != Picking::none) {
                m_picking = Picking::none;
                Q_EMIT pickingAppChanged();
            }
        }
    });
    connect(m_route, &WindowRoute::windowHidden, this, &SettingsScreen::windowHidden);
    m_page = m_route->settingsPage();
    rebuildSections();
    Q_EMIT pageChanged();
}

// Every section's model is made once and kept: QML's layouts may still refer to the delegates of
// the page shown before, so nothing they show is deleted under them.
void SettingsScreen::attach()
{
    m_settings = &m_services->settings();
    m_more = std::make_unique<SettingsMoreSections>(*m_services);
    connect(m_more.get(), &SettingsMoreSections::linesChanged, this, [this] { updateLines(); });
    for (Page page : allPages()) {
        for (SettingsSection section : SettingsPages::sections(page)) {
            if (section == SettingsSection::selfCheck)
                continue; // a view of its own
            m_sections.push_back(std::make_unique<SettingsLinesModel>(
                section, section == SettingsSection::help ? SettingsMoreSections::makerNotice() : QString()));
        }
    }
    connect(m_settings, &AppSettings::changed, this, [this] { updateLines(); });
    connect(m_settings, &AppSettings::loginErrorChanged, this, [this] { updateLines(); });
    if (LockManager* lock = parts().lock)
        connect(lock, &LockManager::isAuthenticatingChanged, this, [this] { updateLines(); });
    if (AIService* ai = parts().ai) {
        // The model's row follows its availability, also while the page shows.
        const auto follow = [this, ai] {
            if (!m_factsRead)
                return;
            m_health.aiUnavailableReason = ai->unavailableReason();
            updateLines();
        };
        connect(ai, &AIService::availabilityChanged, this, follow);
        connect(ai, &AIService::checked, this, follow);
        connect(ai, &AIService::checkingChanged, this, [this] { updateLines(); });
    }
    makeRecorders();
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

QString SettingsScreen::footerText(const QString& version)
{
    return QStringLiteral("Larkspan ") + version;
}

QString SettingsScreen::footerText() const
{
    return footerText(m_services ? parts().version : QString());
}

QList<QObject*> SettingsScreen::sections() const
{
    QList<QObject*> out;
    if (!m_services)
        return out;
    for (SettingsSection shown : SettingsPages::sections(m_page)) {
        if (shown == SettingsSection::selfCheck)
            out.append(&m_more->selfCheck());
        else
            out.append(section(shown));
    }
    return out;
}

SettingsLinesModel* SettingsScreen::section(SettingsSection wanted) const
{
    if (!SettingsPages::sections(m_page).contains(wanted))
        return nullptr;
    for (const auto& s : m_sections) {
        if (s->section() == wanted)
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
    if (!m_services)
        return;
    readFacts();
    updateLines();
}

void SettingsScreen::readFacts()
{
    m_factsRead = true;
    m_health = parts().health ? parts().health->health() : HealthFacts{};
    m_maskedCount = parts().placeholders ? parts().placeholders->rememberedCount() : 0;
    refreshPageFacts();
    m_more->refresh();
}

void SettingsScreen::updateLines()
{
    if (!m_services)
        return;
    // A view's screen is made with the popover, which may never open its settings (and whose
    // making must not wait on the desktop: the tray's test asks the session bus): its facts are
    // read when it first shows, and again at each opening.
    if (!m_factsRead && (!m_readWhenShown || (m_route && m_route->showSettings())))
        readFacts();
    for (QObject* shown : sections()) {
        if (auto* model = qobject_cast<SettingsLinesModel*>(shown))
            model->setLines(linesOf(model->section()));
    }
}

QList<SettingsLine> SettingsScreen::linesOf(SettingsSection section) const
{
    if (std::optional<QList<SettingsLine>> more = m_more->lines(section))
        return *more;
    const AppSettings& s = *m_settings;
    const auto pasting = [this] { return parts().pasting ? parts().pasting->pasting() : PastingFacts{}; };
    switch (section) {
    case SettingsSection::general: return SettingsPages::generalSection(s);
    case SettingsSection::health: return SettingsPages::healthSection(m_health, parts().ai && parts().ai->isChecking());
    case SettingsSection::switching: return SettingsPages::switchingSection(m_importMessage);
    case SettingsSection::privacy:
        return SettingsPages::privacySection(s, m_lockMessage, m_askingLockPassword, checkingPassword());
    case SettingsSection::safePaste: {
        PrivacyFacts facts;
        if (parts().apps)
            facts.installedAIApps = parts().apps->installedAIApps();
        facts.maskedCount = m_maskedCount;
        return SettingsPages::safePasteSection(s, facts);
    }
    case SettingsSection::network: {
        NetworkFacts facts;
        if (const UpdateChecks* updates = parts().updates) {
            facts.updatesAvailable = updates->isAvailable();
            facts.automaticChecks = updates->automaticChecks();
            facts.lastChecked = updates->lastChecked();
            facts.host = updates->feedHost();
        }
        return SettingsPages::networkSection(facts, QDateTime::currentDateTime());
    }
    case SettingsSection::pasteGuard: return SettingsPages::pasteGuardSection(s);
    case SettingsSection::neverRecord: return SettingsPages::neverRecordSection(s);
    case SettingsSection::pasting: return SettingsPages::pastingSection(s, pasting());
    case SettingsSection::pasteRules: return SettingsPages::pasteRulesSection(s);
    case SettingsSection::copyRules: return SettingsPages::copyRulesSection(s, m_ruleEditor != nullptr);
    case SettingsSection::searchAndCopying: return SettingsPages::searchAndCopyingSection(s, pasting());
    case SettingsSection::aiActions:
        return SettingsPages::aiActionsSection(s, m_health.aiUnavailableReason, parts().ai && parts().ai->isChecking());
    case SettingsSection::customActions: return SettingsPages::customActionsSection(s, m_actionEditor != nullptr);
    case SettingsSection::selfCheck:
    case SettingsSection::connector:
    case SettingsSection::updates:
    case SettingsSection::help:
    case SettingsSection::data: break; // SettingsMoreSections
    }
    return {};
}

// The lines shown are current, so they are looked in first; a control of a page not shown (the
// same row on another page, or a call from outside the view) is found in that page's lines.
std::optional<SettingsScreen::Target> SettingsScreen::find(const QString& id) const
{
    const auto search = [&id](const QList<SettingsLine>& lines) -> std::optional<Target> {
        for (const SettingsLine& line : lines) {
            if (line.id == id && line.kind != SettingsLine::Kind::buttons)
                return Target{line, line.action};
            const qsizetype button = line.buttonIds.indexOf(id);
            if (button >= 0)
                return Target{line, line.buttonActions.value(button, SettingsAction::none)};
        }
        return std::nullopt;
    };
    const QList<SettingsSection> shown = SettingsPages::sections(m_page);
    for (SettingsSection s : shown) {
        if (const SettingsLinesModel* model = section(s)) {
            if (std::optional<Target> found = search(model->lines()))
                return found;
        }
    }
    for (Page page : allPages()) {
        for (SettingsSection s : SettingsPages::sections(page)) {
            if (shown.contains(s))
                continue;
            if (std::optional<Target> found = search(linesOf(s)))
                return found;
        }
    }
    return std::nullopt;
}

void SettingsScreen::toggle(const QString& id, bool on)
{
    if (!m_services)
        return;
    // A disabled switch changes nothing.
    if (const std::optional<Target> target = find(id); target && target->line.enabled) {
        const SettingsLine& line = target->line;
        if (line.setting)
            m_settings->setValue(*line.setting, on);
        else if (!toggleAction(line, on))
            m_more->toggle(line, on);
    }
    // A switch the settings refused (or that waits for the password) shows the stored value again.
    updateLines();
}

bool SettingsScreen::toggleAction(const SettingsLine& line, bool on)
{
    AppSettings& s = *m_settings;
    switch (line.action) {
    case SettingsAction::lock:
        if (on) {
            turnLockOn();
        } else {
            m_lockMessage.reset();
            m_askingLockPassword = false;
            m_passwordTyping.erase();
            s.setRequireUnlock(false);
        }
        return true;
    case SettingsAction::safePaste: SettingsPages::setSafePaste(s, on, line.subject, line.title); return true;
    case SettingsAction::builtInAIAction:
        if (const auto action = aiActionFromString(line.subject))
            AIActions::setAction(s, *action, on);
        return true;
    case SettingsAction::copyRule: {
        const QUuid id = QUuid::fromString(line.subject);
        QList<ClipRule> rules = s.rules();
        for (ClipRule& rule : rules) {
            if (rule.id == id) {
                rule.enabled = on;
                s.setRules(rules);
                break;
            }
        }
        return true;
    }
    default: return false;
    }
}

void SettingsScreen::submitPassword(const QString& id, const QString& password)
{
    if (id != QLatin1String("lockPassword") || password.isEmpty())
        return;
    turnLockOnWith(Password(password));
}

void SettingsScreen::takePasswordTyping(const QString& id, QObject* field)
{
    connect(&m_passwordTyping, &PasswordTyping::submitRequested, this, &SettingsScreen::submitTypedPassword,
            Qt::UniqueConnection);
    m_passwordTyping.takeTypingOf(field);
    m_passwordTypingId = id;
}

void SettingsScreen::submitTypedPassword()
{
    // What was typed stays while it cannot be checked (the field is off then in any case).
    const LockManager* lock = m_services ? parts().lock : nullptr;
    if (m_passwordTypingId != QLatin1String("lockPassword") || m_passwordTyping.isEmpty() || !m_askingLockPassword
        || !lock || lock->isAuthenticating())
        return;
    turnLockOnWith(m_passwordTyping.take());
}

void SettingsScreen::turnLockOnWith(Password password)
{
    LockManager* lock = m_services ? parts().lock : nullptr;
    if (!m_askingLockPassword || !lock || lock->isAuthenticating() || password.isEmpty())
        return;
    // The check runs off the main thread; the lock's isAuthenticating (followed in attach) keeps the
    // field off and the row busy until it answers.
    lock->turnOnUnlock(std::move(password), [this, alive = m_alive](const Authenticator::Answer& answer) {
        if (!*alive)
            return;
        // Passed or not, the question is answered: the switch shows the stored value again, so a
        // refused password leaves it off, as its message says.
        m_askingLockPassword = false;
        m_passwordTyping.erase();
        if (answer.outcome == Authenticator::Outcome::passed) {
            m_lockMessage.reset();
            m_settings->setRequireUnlock(true);
        } else {
            m_lockMessage = lockRefusal(answer);
        }
        updateLines();
        // The password's row went with the question: the keys go to the lock's switch, whose line
        // now says how it ended.
        Q_EMIT lineFocusWanted(QStringLiteral("requireUnlock"));
    });
}

bool SettingsScreen::checkingPassword() const
{
    return m_services && parts().lock && parts().lock->isAuthenticating();
}

void SettingsScreen::turnLockOn()
{
    if (checkingPassword())
        return;
    // The login password is typed into the page: the lock turns on once it passes.
    if (parts().lock) {
        m_askingLockPassword = true;
        m_lockMessage.reset();
    } else {
        // Nothing here can confirm the user: a lock nobody can open is refused.
        m_lockMessage = QStringLiteral("Couldn't confirm it's you, so the lock stays off.");
    }
    updateLines();
}

void SettingsScreen::choose(const QString& id, int index)
{
    if (!m_services || index < 0)
        return;
    if (const std::optional<Target> target = find(id); target && target->line.enabled) {
        const SettingsLine& line = target->line;
        if (line.setting) {
            if (index < line.values.size())
                m_settings->setValue(*line.setting, line.values[index]);
        } else if (!chooseAction(line, index)) {
            m_more->choose(line, index);
        }
    }
    updateLines();
}

bool SettingsScreen::chooseAction(const SettingsLine& line, int index)
{
    if (line.action != SettingsAction::appRule)
        return false;
    const QStringList titles = SettingsPages::pasteTransformTitles();
    QMap<QString, AppPasteRule> rules = m_settings->appRules();
    const auto it = rules.find(line.subject);
    if (it != rules.end() && index < titles.size()) {
        it->transform = titles[index];
        m_settings->setAppRules(rules);
    }
    return true;
}

void SettingsScreen::press(const QString& id)
{
    if (!m_services)
        return;
    if (const std::optional<Target> target = find(id); target && target->line.enabled)
        pressAction(target->action, target->line.subject);
}

void SettingsScreen::pressAction(SettingsAction action, const QString& subject)
{
    AppSettings& s = *m_settings;
    switch (action) {
    case SettingsAction::checkAgain:
        if (AIService* ai = parts().ai)
            ai->checkNow();
        refresh();
        break;
    case SettingsAction::replayTutorial: s.setHasSeenWelcome(false); break;
    case SettingsAction::importFromOtherApp:
        if (FileDialogs* files = parts().files) {
            const QString path = files->chooseFileToOpen(QStringLiteral("Choose the other app's history file"),
                                                         QDir::homePath(), {}, QStringLiteral("Import"));
            if (!path.isEmpty())
                importFile(QUrl::fromLocalFile(path));
        }
        break;
    case SettingsAction::forgetMasked:
        if (parts().placeholders)
            parts().placeholders->clear();
        m_maskedCount = 0;
        break;
    case SettingsAction::ignoredApp: {
        // The row's subject holds every key the program is kept under, one per line.
        QMap<QString, QString> apps = s.ignoredApps();
        qsizetype removed = 0;
        for (const QString& id : subject.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            removed += apps.remove(id);
        if (removed > 0)
            s.setIgnoredApps(apps);
        break;
    }
    case SettingsAction::resetIgnoredApps: s.setIgnoredApps(AppSettings::defaultIgnoredApps()); break;
    case SettingsAction::addIgnoredApp: startPicking(Picking::ignoredApp, QStringLiteral("Ignore")); break;
    case SettingsAction::addAppRule: startPicking(Picking::pasteRule, QStringLiteral("Add")); break;
    case SettingsAction::appRule: {
        QMap<QString, AppPasteRule> rules = s.appRules();
        if (rules.remove(subject) > 0)
            s.setAppRules(rules);
        break;
    }
    case SettingsAction::openVerifyGuide:
        if (parts().launcher)
            parts().launcher->open(NetworkStatus::verifyURL());
        break;
    case SettingsAction::addCopyRule: openRuleEditor(std::nullopt); break;
    case SettingsAction::addCustomAction: openActionEditor(std::nullopt); break;
    default: m_more->press(action, subject); return;
    }
    updateLines();
}

void SettingsScreen::editLine(const QString& id)
{
    if (!m_services)
        return;
    const std::optional<Target> target = find(id);
    if (!target)
        return;
    const QUuid subject = QUuid::fromString(target->line.subject);
    if (target->action == SettingsAction::copyRule)
        openRuleEditor(subject);
    else if (target->action == SettingsAction::customAction)
        openActionEditor(subject);
}

void SettingsScreen::deleteLine(const QString& id)
{
    if (!m_services)
        return;
    if (const std::optional<Target> target = find(id)) {
        const QUuid subject = QUuid::fromString(target->line.subject);
        if (target->action == SettingsAction::copyRule) {
            QList<ClipRule> rules = m_settings->rules();
            if (rules.removeIf([&](const ClipRule& r) { return r.id == subject; }) > 0)
                m_settings->setRules(rules);
        } else if (target->action == SettingsAction::customAction) {
            QList<CustomAction> actions = m_settings->customActions();
            if (actions.removeIf([&](const CustomAction& a) { return a.id == subject; }) > 0)
                m_settings->setCustomActions(actions);
        }
    }
    updateLines();
}

void SettingsScreen::importFile(const QUrl& file)
{
    if (!file.isLocalFile() || !m_services)
        return;
    m_importMessage = importOtherAppHistory(parts().store, file.toLocalFile(), parts().apps);
    updateLines();
}

void SettingsScreen::windowHidden()
{
    if (m_more)
        m_more->selfCheck().stopListening();
}

void SettingsScreen::back()
{
    if (m_route)
        m_route->closeSettings();
}

void SettingsScreen::quit()
{
    if (m_services)
        m_services->requestQuit();
}

} // namespace larkspan
