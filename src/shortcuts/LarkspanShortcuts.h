#pragma once

#include "shortcuts/AutomationIntents.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace larkspan {

// The ready-made shortcuts: six intents offered without building an automation, each with its
// phrases, a short title and an icon of the freedesktop theme.
namespace LarkspanShortcuts {

struct AppShortcut {
    Intent intent;
    QStringList phrases; // "{snippet}" stands for the chosen snippet
    QString shortTitle;
    QString iconName;
    bool operator==(const AppShortcut&) const = default;
};

// Built on each call; holds no state.
QList<AppShortcut> appShortcuts();

} // namespace LarkspanShortcuts

} // namespace larkspan
