#include "window/SettingsScreen.h"

#include "ai/AIAction.h"
#include "ai/AIActions.h"
#include "settings/AppPasteRule.h"
#include "settings/AppSettings.h"
#include "settings/TypeOutSpeed.h"
#include "window/ContentView.h"
#include "window/WindowRoute.h"
#include "window/NetworkStatus.h"

#include <QUrl>

namespace larkspan {

namespace {

const QString kTrimWhitespace = QStringLiteral("Trim whitespace");

std::optional<QUuid> idAfter(const QString& id, QLatin1String prefix)
{
    if (!id.startsWith(prefix))
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.mid(prefix.size()));
    return uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid);
}

} // namespace

void SettingsScreen::attachPages()
{
    if (!m_recorders.empty())
        return;
    ShortcutRecorder::Hooks hooks;
    hooks.suspendHotKeys = m_platform.suspendHotKeys;
    hooks.resumeHotKeys = m_platform.resumeHotKeys;
    hooks.beep = m_platform.beep;
    for (ShortcutAction action : allShortcutActions()) {
        auto* recorder = new ShortcutRecorder(*m_settings, action, hooks, this);
        connect(recorder, &ShortcutRecorder::changed, this, [this] { updateLines(); });
        m_recorders.push_back(recorder);
    }
}

// Closing the settings ends a recording (the hot keys come back) and drops what was being
// edited; each opening starts with the lists.
void SettingsScreen::followContent()
{
    connect(m_content->route(), &WindowRoute::showSettingsChanged, this, [this] {
        if (!m_content)
            return;
        stopRecording();
        if (!m_content->route()->showSettings()) {
            closeEditors();
            if (m_picking != Picking::none) {
                m_picking = Picking::none;
                Q_EMIT pickingAppChanged();
            }
        }
    });
}

ShortcutRecorder* SettingsScreen::recorder(const QString& id) const
{
    for (ShortcutRecorder* recorder : m_recorders) {
        if (id == QStringLiteral("shortcut.") + toString(recorder->action()))
            return recorder;
    }
    return nullptr;
}

RuleEditor* SettingsScreen::ruleEditor() const
{
    return m_ruleEditor.data();
}

ActionEditor* SettingsScreen::actionEditor() const
{
    return m_actionEditor.data();
}

void SettingsScreen::stopRecording()
{
    for (ShortcutRecorder* recorder : m_recorders)
        recorder->stop();
}

void SettingsScreen::closeEditors()
{
    if (!m_ruleEditor && !m_actionEditor)
        return;
    // QML may be inside one of the editor's own calls (Save, Cancel): it goes once that returns.
    if (m_ruleEditor)
        m_ruleEditor->deleteLater();
    if (m_actionEditor)
        m_actionEditor->deleteLater();
    m_ruleEditor.clear();
    m_actionEditor.clear();
    updateLines();
    Q_EMIT editorsChanged();
}

void SettingsScreen::refreshPageFacts()
{
    if (m_page == WindowTypes::SettingsPage::privacy && m_platform.refreshLastChecked)
        m_platform.refreshLastChecked();
}

std::optional<QList<SettingsLine>> SettingsScreen::pageLines(const QString& t) const
{
    const AppSettings& s = *m_settings;
    const auto pasting = [this] { return m_platform.pasting ? m_platform.pasting() : PastingFacts{}; };
    if (t == QLatin1String("Pasting"))
        return SettingsPages::pastingSection(s, pasting());
    if (t == QLatin1String("Paste rules for apps"))
        return SettingsPages::pasteRulesSection(s);
    if (t == QLatin1String("Copy rules"))
        return SettingsPages::copyRulesSection(s, m_ruleEditor != nullptr);
    if (t == QLatin1String("Search and copying"))
        return SettingsPages::searchAndCopyingSection(s, pasting());
    if (t == QLatin1String("Network"))
        return SettingsPages::networkSection(m_platform.network ? m_platform.network() : NetworkFacts{},
                                             QDateTime::currentDateTime());
    if (t == QLatin1String("On-device AI actions"))
        return SettingsPages::aiActionsSection(s);
    if (t == QLatin1String("Your own AI actions"))
        return SettingsPages::customActionsSection(s, m_actionEditor != nullptr);
    return std::nullopt;
}

bool SettingsScreen::pageToggle(const QString& id, bool on)
{
    AppSettings& s = *m_settings;
    static const QHash<QString, void (AppSettings::*)(const bool&)> switches = {
        {QStringLiteral("pasteDirectly"), &AppSettings::setPasteDirectly},
        {QStringLiteral("expandSnippets"), &AppSettings::setExpandSnippets},
        {QStringLiteral("smartSearch"), &AppSettings::setSmartSearch},
        {QStringLiteral("suggestForApp"), &AppSettings::setSuggestForApp},
        {QStringLiteral("meaningSearch"), &AppSettings::setMeaningSearch},
        {QStringLiteral("readPictureText"), &AppSettings::setReadPictureText},
        {QStringLiteral("stripTrackingOnCopy"), &AppSettings::setStripTrackingOnCopy},
        {QStringLiteral("keepFormatting"), &AppSettings::setKeepFormatting},
        {QStringLiteral("trimOnCopy"), &AppSettings::setTrimOnCopy},
    };
    if (const auto setter = switches.value(id)) {
        (s.*setter)(on);
    } else if (id == QLatin1String("automaticChecks") && m_platform.setAutomaticChecks) {
        // The same switch shows on the About page; without this page's setter that page acts.
        const NetworkFacts facts = m_platform.network ? m_platform.network() : NetworkFacts{};
        if (facts.updatesAvailable)
            m_platform.setAutomaticChecks(on);
    } else if (id.startsWith(QLatin1String("aiAction:"))) {
        if (const auto action = aiActionFromString(id.mid(9)))
            AIActions::setAction(s, *action, on);
    } else if (const auto ruleId = idAfter(id, QLatin1String("rule:"))) {
        QList<ClipRule> rules = s.rules();
        for (ClipRule& rule : rules) {
            if (rule.id == *ruleId) {
                rule.enabled = on;
                s.setRules(rules);
                break;
            }
        }
    } else {
        return false;
    }
    updateLines();
    return true;
}

bool SettingsScreen::pageChoose(const QString& id, int index)
{
    AppSettings& s = *m_settings;
    if (id == QLatin1String("typeSpeed")) {
        const QList<TypeOutSpeed> speeds{TypeOutSpeed::normal, TypeOutSpeed::slow};
        if (index < speeds.size())
            s.setTypeSpeed(speeds[index]);
    } else if (id.startsWith(QLatin1String("appRule:"))) {
        const QString appId = id.mid(8);
        const QStringList titles = SettingsPages::pasteTransformTitles();
        QMap<QString, AppPasteRule> rules = s.appRules();
        const auto it = rules.find(appId);
        if (it != rules.end() && index < titles.size()) {
            it->transform = titles[index];
            s.setAppRules(rules);
        }
    } else {
        return false;
    }
    updateLines();
    return true;
}

bool SettingsScreen::pagePress(const QString& id)
{
    AppSettings& s = *m_settings;
    if (id == QLatin1String("addAppRule")) {
        startPicking(Picking::pasteRule, QStringLiteral("Add"));
    } else if (id == QLatin1String("addIgnoredApp")) {
        startPicking(Picking::ignoredApp, QStringLiteral("Ignore"));
    } else if (id.startsWith(QLatin1String("appRule:"))) {
        QMap<QString, AppPasteRule> rules = s.appRules();
        if (rules.remove(id.mid(8)) > 0)
            s.setAppRules(rules);
    } else if (id == QLatin1String("lastUpdateCheck")) {
        if (m_platform.openUrl)
            m_platform.openUrl(NetworkStatus::verifyURL());
        else if (m_content)
            Q_EMIT m_content->openUrlRequested(NetworkStatus::verifyURL());
    } else if (id == QLatin1String("addRule")) {
        editLine(QStringLiteral("newRule"));
    } else if (id == QLatin1String("addAction")) {
        editLine(QStringLiteral("newAction"));
    } else {
        return false;
    }
    return true;
}

void SettingsScreen::editLine(const QString& id)
{
    if (!m_settings)
        return;
    if (id == QLatin1String("newRule") || id.startsWith(QLatin1String("rule:"))) {
        std::optional<ClipRule> rule;
        if (id == QLatin1String("newRule")) {
            rule = ClipRule{};
            rule->name = QStringLiteral("New rule");
        } else if (const auto ruleId = idAfter(id, QLatin1String("rule:"))) {
            for (const ClipRule& stored : m_settings->rules()) {
                if (stored.id == *ruleId)
                    rule = stored;
            }
        }
        if (!rule)
            return;
        // A rule already open is replaced; its unsaved changes are lost.
        if (m_ruleEditor)
            m_ruleEditor->deleteLater();
        m_ruleEditor = new RuleEditor(*rule, m_platform.ruleApps ? m_platform.ruleApps() : QList<AppChoice>{}, this);
        connect(m_ruleEditor, &RuleEditor::saved, this, [this] { saveRule(); });
        connect(m_ruleEditor, &RuleEditor::cancelled, this, [this] {
            m_ruleEditor->deleteLater();
            m_ruleEditor.clear();
            updateLines();
            Q_EMIT editorsChanged();
        });
    } else if (id == QLatin1String("newAction") || id.startsWith(QLatin1String("customAction:"))) {
        std::optional<CustomAction> action;
        if (id == QLatin1String("newAction")) {
            action = CustomAction{};
        } else if (const auto actionId = idAfter(id, QLatin1String("customAction:"))) {
            for (const CustomAction& stored : m_settings->customActions()) {
                if (stored.id == *actionId)
                    action = stored;
            }
        }
        if (!action)
            return;
        if (m_actionEditor)
            m_actionEditor->deleteLater();
        m_actionEditor = new ActionEditor(*action, this);
        connect(m_actionEditor, &ActionEditor::saved, this, [this] { saveAction(); });
        connect(m_actionEditor, &ActionEditor::cancelled, this, [this] {
            m_actionEditor->deleteLater();
            m_actionEditor.clear();
            updateLines();
            Q_EMIT editorsChanged();
        });
    } else {
        return;
    }
    updateLines();
    Q_EMIT editorsChanged();
}

void SettingsScreen::deleteLine(const QString& id)
{
    if (!m_settings)
        return;
    if (const auto ruleId = idAfter(id, QLatin1String("rule:"))) {
        QList<ClipRule> rules = m_settings->rules();
        if (rules.removeIf([&](const ClipRule& r) { return r.id == *ruleId; }) > 0)
            m_settings->setRules(rules);
    } else if (const auto actionId = idAfter(id, QLatin1String("customAction:"))) {
        QList<CustomAction> actions = m_settings->customActions();
        if (actions.removeIf([&](const CustomAction& a) { return a.id == *actionId; }) > 0)
            m_settings->setCustomActions(actions);
    }
    updateLines();
}

void SettingsScreen::saveRule()
{
    if (!m_ruleEditor || !m_ruleEditor->complete())
        return;
    const ClipRule edited = m_ruleEditor->rule();
    QList<ClipRule> rules = m_settings->rules();
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const ClipRule& r) { return r.id == edited.id; });
    if (it != rules.end())
        *it = edited;
    else
        rules.append(edited);
    m_ruleEditor->deleteLater();
    m_ruleEditor.clear();
    m_settings->setRules(rules);
    updateLines();
    Q_EMIT editorsChanged();
}

void SettingsScreen::saveAction()
{
    if (!m_actionEditor || !m_actionEditor->canSave())
        return;
    const CustomAction edited = m_actionEditor->action();
    QList<CustomAction> actions = m_settings->customActions();
    const auto it =
        std::find_if(actions.begin(), actions.end(), [&](const CustomAction& a) { return a.id == edited.id; });
    if (it != actions.end())
        *it = edited;
    else
        actions.append(edited);
    m_actionEditor->deleteLater();
    m_actionEditor.clear();
    m_settings->setCustomActions(actions);
    updateLines();
    Q_EMIT editorsChanged();
}

void SettingsScreen::startPicking(Picking purpose, const QString& prompt)
{
    m_appPicker.setApps(m_platform.applications ? m_platform.applications() : QList<AppChoice>{});
    m_appPicker.setQuery({});
    m_appPicker.setPrompt(prompt);
    m_picking = purpose;
    Q_EMIT pickingAppChanged();
}

void SettingsScreen::chooseApp(int row)
{
    if (m_picking == Picking::none || !m_settings)
        return;
    const Picking purpose = m_picking;
    m_picking = Picking::none;
    Q_EMIT pickingAppChanged();
    const std::optional<AppChoice> app = m_appPicker.choice(row);
    if (!app || app->id.isEmpty())
        return;
    if (purpose == Picking::pasteRule) {
        QMap<QString, AppPasteRule> rules = m_settings->appRules();
        rules.insert(app->id, AppPasteRule{app->name, kTrimWhitespace});
        m_settings->setAppRules(rules);
    } else {
        QMap<QString, QString> apps = m_settings->ignoredApps();
        apps.insert(app->id, app->name);
        m_settings->setIgnoredApps(apps);
    }
    updateLines();
}

} // namespace larkspan
