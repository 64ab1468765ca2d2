/*
 * Builds the list of actions for an entry from the settings, which hold the titles switched off
 * rather than those left on, so a built-in action nobody has touched is on.
 */
#include "ai/AIActions.h"

#include "settings/AppSettings.h"
#include "settings/CustomAction.h"

namespace larkspan::AIActions {

bool isEnabled(const AppSettings& settings, AIAction action)
{
    return !settings.disabledActions().contains(toString(action));
}

void setAction(AppSettings& settings, AIAction action, bool enabled)
{
    // A copy is edited and stored back whole; repeating a call leaves the same set.
    auto changed = settings.disabledActions();
    if (enabled)
        changed.remove(toString(action));
    else
        changed.insert(toString(action));
    settings.setDisabledActions(changed);
}

QList<AIActionItem> actions(const AppSettings& settings, bool forImages)
{
    QList<AIActionItem> items;
    for (AIAction action : allAIActions()) {
        // Keeps extractText for pictures and the others for text: summarize with forImages true
        // compares false with true and is skipped.
        if ((action == AIAction::extractText) != forImages)
            continue;
        if (!isEnabled(settings, action))
            continue;
        items << AIActionItem::builtIn(action);
    }
    if (forImages)
        return items;
    for (const CustomAction& custom : settings.customActions())
        items << AIActionItem{uuidText(custom.id), custom.name,
                              custom.prompt + QStringLiteral("\nOutput only the result, with no preamble."), false};
    return items;
}

} // namespace larkspan::AIActions
