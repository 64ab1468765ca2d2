/*
 * Works out the lines of the pasting, paste rules, copy rules, search and copying, network, AI
 * actions and custom actions sections. Each section function reads the settings or facts it is
 * given, builds its rows with the SettingsLineBuilders helpers and returns a fresh list, so
 * nothing is kept between calls and no setting is written here. A row either names a plain Setting
 * for its switch or menu, or carries a SettingsAction, with a subject where the action acts on one
 * thing of a list. What the user does with a row therefore shows only once the section is built
 * again from the changed settings.
 */
#include "window/NetworkStatus.h"
#include "window/SettingsLineBuilders.h"
#include "window/SettingsRows.h"

#include "ai/AIAction.h"
#include "ai/AIActions.h"
#include "settings/AppPasteRule.h"
#include "settings/AppSettings.h"
#include "settings/ClipRule.h"
#include "settings/CustomAction.h"
#include "settings/TypeOutSpeed.h"
#include "tools/TextTransform.h"

#include <algorithm>

namespace larkspan {

// The model's enums repeat those of SettingsLine by position, so their numbers must agree:
// `editor` is 4 in both, `editDelete` 11 in both. Adding an enumerator ahead of one of these in
// only one of the two enums stops the build here. Change both enums together, in the same order.
static_assert(int(SettingsLine::Kind::editor) == SettingsLinesModel::EditorLine);
static_assert(int(SettingsLine::Control::editDelete) == SettingsLinesModel::EditDeleteControl);

namespace SettingsPages {

using namespace SettingsLineBuilders;
using Kind = SettingsLine::Kind;

namespace {

// Only the kind and id are set. The control and action keep their `none` defaults, so the id alone
// tells which editor belongs in this place.
SettingsLine editorLine(const QString& id)
{
    SettingsLine line;
    line.kind = Kind::editor;
    line.id = id;
    return line;
}

} // namespace

// These texts are more than labels: pasteRulesSection looks up a rule's stored transform among
// them, and its position becomes the menu's chosen index. Changing a raw value means that rules
// stored under the old text no longer match.
QStringList pasteTransformTitles()
{
    QStringList titles;
    for (const TextTransform& t : TextTransform::allCases())
        titles.append(t.rawValue());
    return titles;
}

// Dividers are added by hand here because the warning row comes and goes. Its divider is appended
// together with it, so the list never ends in a divider.
QList<SettingsLine> pastingSection(const AppSettings& s, const PastingFacts& f)
{
    QList<SettingsLine> lines;
    lines.append(
        toggle(row(QStringLiteral("pasteDirectly"), QStringLiteral("edit-paste"), QStringLiteral("green"),
                   QStringLiteral("Paste into the app I was using"), QStringLiteral("Otherwise Larkspan only copies")),
               s, Setting::pasteDirectly));
    lines.append(SettingsLine::divider());
    lines.append(
        toggle(row(QStringLiteral("expandSnippets"), QStringLiteral("insert-text"), QStringLiteral("orange"),
                   QStringLiteral("Expand snippets as I type"), QStringLiteral("Type a snippet's keyword in any app")),
               s, Setting::expandSnippets));
    // There is no permission to grant on X11: what is missing is the X server's XTEST, so the row
    // says so and offers no settings to open.
    if ((s.pasteDirectly() || s.expandSnippets()) && !f.canSendKeys) {
        // Reached only while at least one of the two switches is on: with both off nothing needs
        // to send keys, so there is nothing to warn about. The switches above stay as they are and
        // keep showing the stored values.
        SettingsLine warning = row(QStringLiteral("pastingUnavailable"), QStringLiteral("dialog-warning"),
                                   QStringLiteral("red"), QStringLiteral("Pasting for you is unavailable"),
                                   QStringLiteral("The X server has no XTEST extension, so Larkspan can only copy "
                                                  "and can't expand snippets"));
        warning.control = Control::warningMark;
        lines.append(SettingsLine::divider());
        lines.append(warning);
    }
    return lines;
}

// Gives a row and a divider for each rule, then the button to add one: two rules make five lines,
// none makes two (the caption and the button).
QList<SettingsLine> pasteRulesSection(const AppSettings& s)
{
    QList<SettingsLine> lines;
    const QMap<QString, AppPasteRule> rules = s.appRules();
    if (rules.isEmpty())
        lines.append(SettingsLine::caption(QStringLiteral("noAppRules"),
                                           QStringLiteral("Pick an app and Larkspan will always tidy text a certain "
                                                          "way when pasting into it, such as one line in Terminal.")));
    // The map runs in the order of its keys, the application identities, which is not the order a
    // reader expects, so the rules are sorted by name. The id travels in the pair to find the rule
    // again afterwards; being unique, it also leaves no ties for std::sort, which would not keep
    // their order.
    QList<std::pair<QString, QString>> sorted; // name, id
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it)
        sorted.append({it->name, it.key()});
    // A plain comparison of characters (capitals first); equal names keep the order of their ids.
    std::sort(sorted.begin(), sorted.end());
    const QStringList titles = pasteTransformTitles();
    for (const auto& [name, id] : sorted) {
        // The line's id gets a prefix, while the subject is the bare identity, the key under which
        // the rule is stored. The model keeps a row in place by its id, so the id must not depend
        // on anything that changes, such as the chosen transform.
        SettingsLine line = acting(
            row(QStringLiteral("appRule:") + id, QStringLiteral("document-properties"), QStringLiteral("teal"), name),
            SettingsAction::appRule, id);
        line.control = Control::menuRemove;
        line.choices = titles;
        // A stored transform that is not among the titles gives -1, and the menu then shows "Trim
        // whitespace" instead of no choice. Only the display falls back: the stored rule is left
        // as it is.
        const qsizetype chosen = titles.indexOf(rules.value(id).transform);
        line.currentIndex = int(chosen >= 0 ? chosen : titles.indexOf(QStringLiteral("Trim whitespace")));
        // The order matters: the first text names the menu, the second the remove button.
        line.buttonTexts = {QStringLiteral("Paste rule for ") + name, QStringLiteral("Remove ") + name};
        lines.append(line);
        lines.append(SettingsLine::divider());
    }
    lines.append(buttonsLine(QStringLiteral("appRules.actions"),
                             {{QStringLiteral("addAppRule"), QStringLiteral("Add app…"), SettingsAction::addAppRule}}));
    return lines;
}

// The rules stay listed while the editor is open, in their stored order, and the editor takes the
// place of the add button at the end. The caption for an empty list gives way to the editor too,
// so with no rules and `editing` set the editor is the only line.
QList<SettingsLine> copyRulesSection(const AppSettings& s, bool editing)
{
    QList<SettingsLine> lines;
    const QList<ClipRule> rules = s.rules();
    if (rules.isEmpty() && !editing)
        lines.append(SettingsLine::caption(
            QStringLiteral("noCopyRules"),
            QStringLiteral("Do something automatically with new copies: put links from your browser in a "
                           "collection, skip anything from one app, delete a type of copy after a few hours.")));
    for (const ClipRule& rule : rules) {
        // A rule that is switched off keeps its row and turns gray, so it can be switched on
        // again. An empty name shows as "Rule", so the row still has a title.
        SettingsLine line = acting(row(QStringLiteral("rule:") + uuidText(rule.id), QStringLiteral("emblem-system"),
                                       rule.enabled ? QStringLiteral("purple") : QStringLiteral("gray"),
                                       rule.name.isEmpty() ? QStringLiteral("Rule") : rule.name, rule.summary()),
                                   SettingsAction::copyRule, uuidText(rule.id));
        line.control = Control::toggleEditDelete;
        line.checked = rule.enabled;
        line.buttonTexts = {QStringLiteral("Edit rule ") + rule.name, QStringLiteral("Delete rule ") + rule.name};
        lines.append(line);
        lines.append(SettingsLine::divider());
    }
    if (editing)
        lines.append(editorLine(QStringLiteral("ruleEditor")));
    else
        lines.append(
            buttonsLine(QStringLiteral("rules.actions"),
                        {{QStringLiteral("addRule"), QStringLiteral("Add rule…"), SettingsAction::addCopyRule}}));
    return lines;
}

// The order of the tests decides: with the setting off the counts are never shown, even if
// indexing is still reported as working. While it works, 40 indexed of 120 eligible entries ends
// the text with "40 of 120".
QString meaningSubtitle(bool meaningSearch, const PastingFacts& f)
{
    if (!meaningSearch)
        return QStringLiteral("\"stuff to take on the trip\" finds your packing list. Off.");
    if (!f.meaningWorking)
        return QStringLiteral("\"stuff to take on the trip\" finds your packing list. Everything stays on this "
                              "computer, encrypted.");
    return QStringLiteral("Reading your entries on this computer: ") + QString::number(f.indexed)
           + QStringLiteral(" of ") + QString::number(f.eligible);
}

// The rows are collected without dividers and passed through joined() at the end, so a row can be
// left out without tidying up around it.
QList<SettingsLine> searchAndCopyingSection(const AppSettings& s, const PastingFacts& f)
{
    QList<SettingsLine> rows;
    rows.append(toggle(row(QStringLiteral("smartSearch"), QStringLiteral("edit-find"), QStringLiteral("indigo"),
                           QStringLiteral("Related results"),
                           QStringLiteral("\"invoice\" also finds \"invoices\" and \"billing\"")),
                       s, Setting::smartSearch));
    // Texts and values are matched by position: the first item, "Normal", stores
    // TypeOutSpeed::normal. Reorder or extend both lists together.
    rows.append(menu(row(QStringLiteral("typeSpeed"), QStringLiteral("input-keyboard"), QStringLiteral("gray"),
                         QStringLiteral("Typing speed for “Type it out”"),
                         QStringLiteral("Right-click an entry to type it into fields that block paste. Choose Slow "
                                        "if a remote desktop or virtual machine drops letters.")),
                     {QStringLiteral("Normal"), QStringLiteral("Slow")},
                     QList<TypeOutSpeed>{TypeOutSpeed::normal, TypeOutSpeed::slow}, s, Setting::typeSpeed));
    rows.append(toggle(row(QStringLiteral("suggestForApp"), QStringLiteral("starred"), QStringLiteral("orange"),
                           QStringLiteral("Suggest what you reuse"),
                           QStringLiteral("Shows the entries you keep pasting into the app you opened Larkspan from. "
                                          "Counts stay on this computer, encrypted.")),
                       s, Setting::suggestForApp));
    // Without the means to search by meaning the row is left out altogether, whatever the stored
    // setting says. The subtitle follows the indexing, so it is only as fresh as the facts passed
    // in.
    if (f.meaningAvailable)
        rows.append(toggle(row(QStringLiteral("meaningSearch"), QStringLiteral("applications-science"),
                               QStringLiteral("purple"), QStringLiteral("Find by meaning"),
                               meaningSubtitle(s.meaningSearch(), f)),
                           s, Setting::meaningSearch));
    rows.append(toggle(row(QStringLiteral("readPictureText"), QStringLiteral("image-x-generic"), QStringLiteral("teal"),
                           QStringLiteral("Find pictures by what they say and show"),
                           QStringLiteral("Reads the text in copied pictures, and what they show, on this computer "
                                          "and keeps it with your encrypted history")),
                       s, Setting::readPictureText));
    rows.append(
        toggle(row(QStringLiteral("stripTrackingOnCopy"), QStringLiteral("insert-link"), QStringLiteral("blue"),
                   QStringLiteral("Remove tracking from links"), QStringLiteral("Changes what's on your clipboard")),
               s, Setting::stripTrackingOnCopy));
    rows.append(toggle(row(QStringLiteral("keepFormatting"), QStringLiteral("format-text-bold"), QStringLiteral("teal"),
                           QStringLiteral("Keep formatting when pasting"),
                           QStringLiteral("Bold, links and fonts stay; or paste plain per entry")),
                       s, Setting::keepFormatting));
    rows.append(toggle(row(QStringLiteral("trimOnCopy"), QStringLiteral("edit-cut"), QStringLiteral("pink"),
                           QStringLiteral("Trim extra whitespace")),
                       s, Setting::trimOnCopy));
    return joined(rows);
}

// The current time comes in as `now` instead of being read here, so the same arguments give the
// same lines.
QList<SettingsLine> networkSection(const NetworkFacts& f, const QDateTime& now)
{
    QList<SettingsLine> lines;
    lines.append(SettingsLine::caption(QStringLiteral("networkSummary"),
                                       NetworkStatus::summary(f.updatesAvailable, f.automaticChecks, f.host)));
    lines.append(SettingsLine::divider());
    // The switch shows the update checker's own state from the facts, not a value of AppSettings,
    // so the line needs an action to say what it changes. Where updates are not available the row
    // stays and its subtitle says so.
    lines.append(acting(toggle(row(QStringLiteral("automaticChecks"), QStringLiteral("system-software-update"),
                                   QStringLiteral("blue"), QStringLiteral("Check for updates automatically"),
                                   f.updatesAvailable ? QStringLiteral("Turn off to stop every automatic connection")
                                                      : QStringLiteral("Not available in this build")),
                               f.automaticChecks, f.updatesAvailable),
                        SettingsAction::automaticChecks));
    lines.append(SettingsLine::divider());
    // The button beside the time opens the guide; it does not start a check.
    lines.append(button(row(QStringLiteral("lastUpdateCheck"), QStringLiteral("chronometer"), QStringLiteral("teal"),
                            QStringLiteral("Last update check"),
                            NetworkStatus::lastChecked(f.lastChecked, f.updatesAvailable, now)),
                        QStringLiteral("How to check this yourself"), SettingsAction::openVerifyGuide));
    lines.append(SettingsLine::caption(QStringLiteral("networkLinks"),
                                       QStringLiteral("Links you choose to open, such as maps or package tracking, "
                                                      "open in your own browser.")));
    return lines;
}

// The switches show what is stored even when the model is unavailable: the reason only affects the
// first row, so choices can be made before the model is ready.
QList<SettingsLine> aiActionsSection(const AppSettings& s, const std::optional<QString>& aiUnavailableReason,
                                     bool aiChecking)
{
    QList<SettingsLine> rows;
    // The switches say which actions the entries offer; whether the model can run them shows first.
    rows.append(aiAvailabilityLine(QStringLiteral("aiAvailability"), aiUnavailableReason, aiChecking));
    for (AIAction action : allAIActions()) {
        QString icon;
        // There is no default case, so a compiler that warns about unhandled enumerators can point
        // here when an action is added. Until it has a case, its icon name stays empty.
        switch (action) {
        case AIAction::summarize: icon = QStringLiteral("format-justify-left"); break;
        case AIAction::cleanUp: icon = QStringLiteral("edit-clear"); break;
        case AIAction::translate: icon = QStringLiteral("preferences-desktop-locale"); break;
        case AIAction::extractText: icon = QStringLiteral("edit-select-all"); break;
        case AIAction::explain: icon = QStringLiteral("help-about"); break;
        }
        // The action's text serves as title, as subject and, after the prefix, as id. Whatever
        // handles the switch gets this text to find the action by, so changing the wording changes
        // the identity as well.
        rows.append(acting(toggle(row(QStringLiteral("aiAction:") + toString(action), icon, QStringLiteral("purple"),
                                      toString(action)),
                                  AIActions::isEnabled(s, action)),
                           SettingsAction::builtInAIAction, toString(action)));
    }
    return joined(rows);
}

// Unlike the copy rules, an open editor replaces the whole list, so this returns before the
// actions are read. With no actions and no editor, the add button is the only line.
QList<SettingsLine> customActionsSection(const AppSettings& s, bool editing)
{
    if (editing)
        return {editorLine(QStringLiteral("actionEditor"))};
    QList<SettingsLine> lines;
    for (const CustomAction& action : s.customActions()) {
        // The id and subject are built from the action's id, not its name, so renaming an action
        // keeps its row and two actions may share a name.
        SettingsLine line = acting(row(QStringLiteral("customAction:") + uuidText(action.id),
                                       QStringLiteral("applications-science"), QStringLiteral("purple"), action.name),
                                   SettingsAction::customAction, uuidText(action.id));
        line.control = Control::editDelete;
        line.buttonTexts = {QStringLiteral("Edit ") + action.name, QStringLiteral("Delete ") + action.name};
        lines.append(line);
        lines.append(SettingsLine::divider());
    }
    lines.append(
        buttonsLine(QStringLiteral("customActions.actions"),
                    {{QStringLiteral("addAction"), QStringLiteral("Add action…"), SettingsAction::addCustomAction}}));
    return lines;
}

} // namespace SettingsPages

} // namespace larkspan
