#pragma once

#include "ai/AIAction.h"

#include <QList>

namespace larkspan {

class AppSettings;

// The AI actions offered for an entry: the built-in ones the user left on (the settings'
// disabledActions holds the titles switched off), then the user's own. Main thread only.
namespace AIActions {

bool isEnabled(const AppSettings& settings, AIAction action);
void setAction(AppSettings& settings, AIAction action, bool enabled);
// The actions offered for a picture entry (true) or a text entry (false). Pictures get only the
// built-in text reading; the user's own actions are offered for text and cannot be switched off.
QList<AIActionItem> actions(const AppSettings& settings, bool forImages);

} // namespace AIActions

} // namespace larkspan
