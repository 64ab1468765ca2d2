/*
 * Keeps the state behind two settings forms, one for a copy rule and one for a custom AI action.
 * Each editor works on its own copy of the record: setters change the copy and emit changed(), the
 * notify signal of the bound properties, so menus, labels and the save state are all worked out
 * again from it. Menu choices travel as indexes into lists rebuilt on each call, so a label list
 * and its value list must keep the same order. save() emits saved() only when the copy passes its
 * checks, and the edited record is then read through rule() or action().
 */
#include "window/SettingsEditors.h"

#include "shortcuts/ShortcutRunner.h"
#include "store/RuleEngine.h"

namespace larkspan {

RuleEditor::RuleEditor(ClipRule rule, QList<AppChoice> apps, QObject* parent)
    : QObject(parent), m_rule(std::move(rule)), m_apps(std::move(apps))
{ }

void RuleEditor::setName(const QString& name)
{
    // An unchanged name emits nothing, so a bound field that writes back the text it was just
    // given starts no further round of updates. The other text setters do the same.
    if (name == m_rule.name)
        return;
    m_rule.name = name;
    Q_EMIT changed();
}

QStringList RuleEditor::fromValues() const
{
    QStringList values{QString()};
    bool known = false;
    for (const AppChoice& app : m_apps) {
        values.append(app.id);
        known = known || (m_rule.sourceBundleID && app.id == *m_rule.sourceBundleID);
    }
    // The rule may name an app that is not in m_apps. Adding it last gives fromIndex() something
    // to find: with apps a and b and a rule for c, the values are "", a, b, c and the index is 3
    // rather than -1.
    if (m_rule.sourceBundleID && !known)
        values.append(*m_rule.sourceBundleID);
    return values;
}

QStringList RuleEditor::fromChoices() const
{
    // Must match fromValues() entry for entry, since the index of a chosen label is looked up
    // there by chooseFrom().
    QStringList labels{QStringLiteral("Any app")};
    bool known = false;
    for (const AppChoice& app : m_apps) {
        labels.append(app.name);
        known = known || (m_rule.sourceBundleID && app.id == *m_rule.sourceBundleID);
    }
    if (m_rule.sourceBundleID && !known)
        labels.append(m_rule.sourceAppName.value_or(*m_rule.sourceBundleID));
    return labels;
}

int RuleEditor::fromIndex() const
{
    // A rule without an app becomes the empty string, which sits at index 0.
    return int(fromValues().indexOf(m_rule.sourceBundleID.value_or(QString())));
}

void RuleEditor::chooseFrom(int index)
{
    const QStringList values = fromValues();
    if (index < 0 || index >= values.size())
        return;
    const QString& value = values[index];
    if (value.isEmpty())
        m_rule.sourceBundleID.reset();
    else
        m_rule.sourceBundleID = value;
    // Cleared before the search so that the previous app's name cannot stay beside a new
    // identifier when no known app matches.
    m_rule.sourceAppName.reset();
    for (const AppChoice& app : m_apps) {
        if (app.id == value) {
            m_rule.sourceAppName = app.name;
            break;
        }
    }
    Q_EMIT changed();
}

QStringList RuleEditor::kindChoices()
{
    QStringList labels;
    for (RuleKind kind : allRuleKinds())
        labels.append(title(kind));
    return labels;
}

int RuleEditor::kindIndex() const
{
    return int(allRuleKinds().indexOf(m_rule.kind));
}

void RuleEditor::chooseKind(int index)
{
    const QList<RuleKind> kinds = allRuleKinds();
    // The range test comes first because kinds[index] is read in the same condition. An index of
    // -1, meaning no selection, is ignored.
    if (index < 0 || index >= kinds.size() || kinds[index] == m_rule.kind)
        return;
    m_rule.kind = kinds[index];
    Q_EMIT changed();
}

void RuleEditor::setPattern(const QString& pattern)
{
    if (pattern == m_rule.pattern)
        return;
    m_rule.pattern = pattern;
    Q_EMIT changed();
}

void RuleEditor::setRegex(bool on)
{
    if (on == m_rule.isRegex)
        return;
    m_rule.isRegex = on;
    Q_EMIT changed();
}

QString RuleEditor::patternLabel() const
{
    return m_rule.isRegex ? QStringLiteral("Pattern") : QStringLiteral("Containing (optional)");
}

QStringList RuleEditor::actionChoices()
{
    QStringList labels;
    for (RuleAction action : allRuleActions())
        labels.append(editorLabel(action));
    return labels;
}

int RuleEditor::actionIndex() const
{
    return int(allRuleActions().indexOf(m_rule.action));
}

void RuleEditor::chooseAction(int index)
{
    const QList<RuleAction> actions = allRuleActions();
    if (index < 0 || index >= actions.size() || actions[index] == m_rule.action)
        return;
    m_rule.action = actions[index];
    Q_EMIT changed();
}

bool RuleEditor::needsValue() const
{
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument and hides the namespace's function.
    return larkspan::needsValue(m_rule.action);
}

QString RuleEditor::valueLabel() const
{
    switch (m_rule.action) {
    case RuleAction::deleteAfter: return QStringLiteral("Hours");
    case RuleAction::note: return QStringLiteral("Note");
    case RuleAction::runShortcut: return QStringLiteral("Automation name");
    // Listed without a default so that a compiler can warn when an action is added. These three
    // share the label after the switch.
    case RuleAction::collection:
    case RuleAction::pin:
    case RuleAction::skip: break;
    }
    return QStringLiteral("Collection name");
}

void RuleEditor::setValue(const QString& value)
{
    if (value == m_rule.value)
        return;
    m_rule.value = value;
    Q_EMIT changed();
}

bool RuleEditor::complete() const
{
    // The limits are inclusive and count UTF-16 code units: a name of 200 units passes, one of 201
    // fails.
    if (m_rule.name.size() > maxNameLength() || m_rule.pattern.size() > maxPatternLength()
        || m_rule.value.size() > maxValueLength())
        return false;
    if (m_rule.action == RuleAction::runShortcut && ShortcutRunner::nameProblem(RuleEngine::trimmedValue(m_rule.value)))
        return false;
    return RuleEngine::isComplete(m_rule);
}

QString RuleEditor::problem() const
{
    // Testing complete() first keeps the message empty exactly when saving is allowed. After that
    // the more specific reasons come before the general hint.
    if (complete())
        return {};
    if (m_rule.name.size() > maxNameLength() || m_rule.pattern.size() > maxPatternLength()
        || m_rule.value.size() > maxValueLength())
        return QStringLiteral("That is too long. Shorten the name, the pattern or the value.");
    if (m_rule.isRegex && !m_rule.pattern.isEmpty() && !RuleEngine::compiles(m_rule.pattern, false))
        return QStringLiteral("The pattern isn't a valid regular expression. ") + hint();
    const QString trimmed = RuleEngine::trimmedValue(m_rule.value);
    // A blank automation name is left to the hint, as something missing rather than something
    // invalid.
    if (m_rule.action == RuleAction::runShortcut && !trimmed.isEmpty()) {
        if (const auto why = ShortcutRunner::nameProblem(trimmed))
            return QStringLiteral("That automation name can't be used: ") + *why + u'.';
    }
    return hint();
}

QString RuleEditor::hint()
{
    return QStringLiteral("Fill in the missing part (a collection name, a whole number of hours, or a valid pattern).");
}

void RuleEditor::save()
{
    // Checked again here, so a call that arrives while the rule is incomplete has no effect.
    if (complete())
        Q_EMIT saved();
}

void RuleEditor::cancel()
{
    Q_EMIT cancelled();
}

ActionEditor::ActionEditor(CustomAction action, QObject* parent) : QObject(parent), m_action(std::move(action)) { }

void ActionEditor::setName(const QString& name)
{
    if (name == m_action.name)
        return;
    m_action.name = name;
    Q_EMIT changed();
}

void ActionEditor::setPrompt(const QString& prompt)
{
    if (prompt == m_action.prompt)
        return;
    m_action.prompt = prompt;
    Q_EMIT changed();
}

bool ActionEditor::canSave() const
{
    // Looking for one character other than space or tab gives the same answer as trimming both
    // ends. Empty text never enters the loop and so counts as blank; " \t" is blank and " a" is
    // not.
    const auto blank = [](const QString& text) {
        for (QChar c : text) {
            if (c != u' ' && c != u'\t')
                return false;
        }
        return true;
    };
    return !blank(m_action.name) && !blank(m_action.prompt) && m_action.name.size() <= maxNameLength()
           && m_action.prompt.size() <= maxPromptLength();
}

void ActionEditor::save()
{
    if (canSave())
        Q_EMIT saved();
}

void ActionEditor::cancel()
{
    Q_EMIT cancelled();
}

} // namespace larkspan
