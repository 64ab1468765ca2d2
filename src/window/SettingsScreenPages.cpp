/*
 * Carries the settings screen's tasks that take several steps: recording a shortcut, editing a
 * rule or a custom action, and picking an app. An editor works on a local copy of the stored item,
 * and its saved signal leads to saveRule() or saveAction(), which write the whole list back to the
 * settings. App picking runs from startPicking() to chooseApp(), with m_picking holding what the
 * choice is for in between. State is changed first and announced after, through updateLines() or a
 * signal, so listeners read the new state.
 */
#include "window/SettingsScreen.h"

#include "settings/AppPasteRule.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"

namespace larkspan {

namespace {

const QString kTrimWhitespace = QStringLiteral("Trim whitespace");

} // namespace

void SettingsScreen::makeRecorders()
{
    for (ShortcutAction action : allShortcutActions()) {
        // The screen is the QObject parent and so deletes the recorders with itself. Calling this
        // method again would append a second recorder for each action.
        auto* recorder = new ShortcutRecorder(*m_settings, action, parts().hotKeys, parts().keys, this);
        connect(recorder, &ShortcutRecorder::changed, this, [this] { updateLines(); });
        // One row records at a time: another row's recording ends before this one switches the hot
        // keys off (ended after, it would switch them on again under this one), and would
        // otherwise take the next keys itself. A refusal under another row is of that row's last
        // recording: once this row records, it may no longer hold (the shortcut it names may have
        // moved) and goes.
        connect(recorder, &ShortcutRecorder::recordingStarting, this, [this, recorder] {
            // The list is read when the signal arrives, not when it is connected, so recorders
            // made later in the outer loop are covered too.
            for (ShortcutRecorder* other : m_recorders) {
                if (other == recorder)
                    continue;
                other->stop();
                other->clearMessage();
            }
        });
        m_recorders.push_back(recorder);
    }
}

// Matches ids of the form "shortcut." followed by the action's toString() name; another id gives
// null, which callers must expect.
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
    // The accessors return null from here on, although the objects live until control is back in
    // the event loop. The signal below therefore finds both editors closed.
    m_ruleEditor.clear();
    m_actionEditor.clear();
    updateLines();
    Q_EMIT editorsChanged();
}

void SettingsScreen::refreshPageFacts()
{
    // The page and m_services are tested before parts() is asked for the update checker, so on
    // other pages nothing is read again.
    if (m_services && m_page == WindowTypes::SettingsPage::privacy && parts().updates)
        parts().updates->refreshLastChecked();
}

// A rule already open is replaced; its unsaved changes are lost. `id`: a stored rule (none: a new
// one).
void SettingsScreen::openRuleEditor(const std::optional<QUuid>& id)
{
    std::optional<ClipRule> rule;
    // Without an id the editor starts from a default ClipRule. It is not in the settings yet:
    // saveRule() appends it, so cancelling leaves nothing behind.
    if (!id) {
        rule = ClipRule{};
        rule->name = QStringLiteral("New rule");
    } else {
        for (const ClipRule& stored : m_settings->rules()) {
            if (stored.id == *id)
                rule = stored;
        }
    }
    // The id matched no stored rule, for example one removed meanwhile. An editor that is already
    // open stays open, since it is replaced only below.
    if (!rule)
        return;
    if (m_ruleEditor)
        m_ruleEditor->deleteLater();
    m_ruleEditor = new RuleEditor(*rule, RuleEditor::knownApps(parts().store.items()), this);
    // The editor's signal only triggers the save; saveRule() reads the edited rule from
    // m_ruleEditor itself.
    connect(m_ruleEditor, &RuleEditor::saved, this, [this] { saveRule(); });
    connect(m_ruleEditor, &RuleEditor::cancelled, this, [this] {
        // The editor is the sender of this signal, so it is deleted later: a plain delete would
        // destroy it while its own call is still running.
        m_ruleEditor->deleteLater();
        m_ruleEditor.clear();
        updateLines();
        Q_EMIT editorsChanged();
    });
    updateLines();
    Q_EMIT editorsChanged();
}

// Works as openRuleEditor() does: no id means a new action, an unknown id changes nothing, and an
// open action editor is replaced with its unsaved changes lost. A rule editor that is open stays
// open.
void SettingsScreen::openActionEditor(const std::optional<QUuid>& id)
{
    std::optional<CustomAction> action;
    if (!id) {
        action = CustomAction{};
    } else {
        for (const CustomAction& stored : m_settings->customActions()) {
            if (stored.id == *id)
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
    updateLines();
    Q_EMIT editorsChanged();
}

void SettingsScreen::saveRule()
{
    // An incomplete rule leaves the editor open with its contents, so the user can go on editing.
    if (!m_ruleEditor || !m_ruleEditor->complete())
        return;
    const ClipRule edited = m_ruleEditor->rule();
    QList<ClipRule> rules = m_settings->rules();
    // The id decides between replacing and appending. A replaced rule keeps its place in the list;
    // a new one goes last, as does one whose stored original was removed while it was being
    // edited.
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const ClipRule& r) { return r.id == edited.id; });
    if (it != rules.end())
        *it = edited;
    else
        rules.append(edited);
    m_ruleEditor->deleteLater();
    // Cleared before setRules(), so whatever the new rules set off already finds the editor
    // closed.
    m_ruleEditor.clear();
    m_settings->setRules(rules);
    updateLines();
    Q_EMIT editorsChanged();
}

// Counterpart of saveRule() for custom actions, gated by canSave(): the same id replaces in place,
// an unknown id appends, and the editor is closed before the settings change.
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
    // The picker is filled, its old query emptied and its prompt set before the signal, so a view
    // that opens on it shows the new list. Without an app directory the list is empty.
    m_appPicker.setApps(parts().apps ? parts().apps->applications() : QList<AppChoice>{});
    m_appPicker.setQuery({});
    m_appPicker.setPrompt(prompt);
    m_picking = purpose;
    Q_EMIT pickingAppChanged();
}

void SettingsScreen::chooseApp(int row)
{
    if (m_picking == Picking::none || !m_settings)
        return;
    // Kept aside because the picking ends before the row is looked at: a row without a choice, or
    // an app without an id, closes the picker and adds nothing.
    const Picking purpose = m_picking;
    m_picking = Picking::none;
    Q_EMIT pickingAppChanged();
    const std::optional<AppChoice> app = m_appPicker.choice(row);
    if (!app || app->id.isEmpty())
        return;
    if (purpose == Picking::pasteRule) {
        QMap<QString, AppPasteRule> rules = m_settings->appRules();
        // QMap::insert replaces the value of an existing key, so picking an app that already has a
        // paste rule sets that rule to "Trim whitespace" again.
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
