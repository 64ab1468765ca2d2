#pragma once

#include "app/MenuRecent.h"
#include "platform/StatusItem.h"
#include "settings/Shortcut.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace larkspan {

// The tray icon's look and the rows of its menu, worked out from the application's state.
struct StatusMenu {
    // Everything the menu depends on.
    struct State {
        bool stackActive = false;
        int stackCount = 0;
        bool needsUnlock = false;
        QList<MenuRecent::Entry> recent;
        bool paused = false;
        std::optional<QDateTime> pausedUntil;
        std::optional<QString> undoTitle;
        bool launchAtLogin = false;
        bool updatesAvailable = false;
        Shortcut screenTextShortcut;
        Shortcut pasteStackShortcut;
    };

    // What the icon shows.
    struct Icon {
        bool visible = true;
        QString symbol;
        QString title; // empty, or a blank followed by the text
        StatusItem::CountKind countKind = StatusItem::CountKind::none;
        bool operator==(const Icon&) const = default;
    };

    struct IconState {
        bool hideIcon = false;
        bool reading = false;
        bool readingSlow = false;
        bool paused = false;
        QString menuBarSymbol;
        bool stackActive = false;
        int stackCount = 0;
        bool showCount = false;
        int historyCount = 0;
    };

    // The pause choices: title and seconds (none: until the user resumes).
    struct PauseChoice {
        QString title;
        std::optional<double> seconds;
    };
    static const QList<PauseChoice>& pauseChoices();

    // The recent list's size and title width.
    static constexpr int recentLimit = 5;
    static constexpr int recentWidth = 44;

    static Icon icon(const IconState& state);
    static QList<StatusItem::Row> rows(const State& state, const QLocale& locale = QLocale());
    // The key hint shown beside a row for a global shortcut: empty unless the key's name is one
    // character.
    static QString keyHint(const Shortcut& shortcut);
};

} // namespace larkspan
