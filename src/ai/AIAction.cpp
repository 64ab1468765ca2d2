/*
 * Ties each built-in action to the one string that is its title, id and stored word, and to the
 * prompt sent with it. Names, look-ups by name and the list of actions all read a single table,
 * and builtIn joins a title and its prompt into the item offered for an entry.
 */
#include "ai/AIAction.h"

#include "base/EnumNames.h"

namespace larkspan {

namespace {

// Rewording a title also changes the stored word: a switch-off saved under the old title no longer
// matches, so the action is offered again.
constexpr auto kActionNames = enumNames<AIAction>({
    {AIAction::summarize, u"Summarize"},
    {AIAction::cleanUp, u"Clean up"},
    {AIAction::translate, u"Translate to English"},
    {AIAction::extractText, u"Extract text"},
    {AIAction::explain, u"Explain"},
});
static_assert(kActionNames.isOneToOne());

} // namespace

QString toString(AIAction action)
{
    return kActionNames.name(action);
}

std::optional<AIAction> aiActionFromString(const QString& raw)
{
    return kActionNames.value(raw);
}

QList<AIAction> allAIActions()
{
    return kActionNames.values();
}

QString instructions(AIAction action)
{
    switch (action) {
    case AIAction::summarize:
        return QStringLiteral("Summarize the user's text in a few concise sentences. Output only the summary.");
    case AIAction::cleanUp:
        return QStringLiteral("Fix spelling, grammar, and punctuation in the user's text without changing its "
                              "meaning or tone. Output only the corrected text.");
    case AIAction::translate:
        return QStringLiteral("Translate the user's text into English. If it is already English, return it "
                              "unchanged. Output only the translation.");
    case AIAction::extractText: return QString();
    case AIAction::explain:
        return QStringLiteral(
            "The user copied this text from their screen and wants to understand it. Reply in plain English, "
            "in 2 to 4 short sentences.\n"
            "First say what the text means. If the text is not in English, give its meaning in English.\n"
            "If it is an error or warning, add what usually causes it and one thing to try, but only if you "
            "are confident; otherwise say what it means and stop. Never guess a fix.\n"
            "If the text is a single word, a button label or too short to explain, say briefly what it is.\n"
            "Output only the explanation.");
    }
    // Reached only by a value outside the enum; without a default case, the compiler can warn
    // about a new action that has no prompt.
    return {};
}

AIActionItem AIActionItem::builtIn(AIAction action)
{
    // Inside the struct, the member instructions hides the function of that name, hence the
    // larkspan:: qualifier.
    return {toString(action), toString(action), larkspan::instructions(action), action == AIAction::extractText};
}

} // namespace larkspan
