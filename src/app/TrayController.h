#pragma once

#include "app/StatusMenu.h"
#include "platform/StatusItem.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

namespace larkspan {

class AppSettings;
class Clock;
class ClipboardStore;
class LockManager;
class Pasteboard;
class PasteStack;
class PopoverController;
class Prompter;
class UpdateManager;

// The tray icon and its menu: draws the icon from the history, the pause, the paste stack and the
// settings; builds the menu rows (StatusMenu) and runs the chosen row's action. Main thread only.
class TrayController : public QObject {
    Q_OBJECT

public:
    struct Services {
        StatusItem& item;
        ClipboardStore& store;
        AppSettings& settings;
        PasteStack& pasteStack;
        UpdateManager& updates;
        LockManager& lock;
        PopoverController& popover;
        Pasteboard& pasteboard;
        Clock& clock;
        Prompter* prompter = nullptr; // none: Clear History does nothing
    };

    explicit TrayController(Services services, QObject* parent = nullptr);

    // Follows the tray's clicks and every change the icon or the menu shows, and draws both.
    void start();

    void refreshIcon();
    void refreshMenu();
    StatusMenu::State menuState() const;
    QList<StatusItem::Row> menuRows() const { return StatusMenu::rows(menuState()); }
    void showMenu();
    void chooseRow(const StatusItem::Row& row);
    std::optional<QString> shownSymbol() const { return m_shownSymbol; }

    // Picture reading in progress (the icon shows it).
    bool isReading = false;
    bool isReadingSlow = false;
    // The menu's "Screenshot to Text" row (none: the row does nothing).
    std::function<void()> captureScreenText;

Q_SIGNALS:
    void openSettings();
    void openHelp();
    // The Quit row: the program should end.
    void quitRequested();

private:
    using Action = std::function<void(const StatusItem::Row& row)>;
    QHash<QString, Action> actions();
    void copyRecent(const QVariant& id);
    void toggleLaunchAtLogin();
    void clearHistory();
    void openLater(bool help);
    void scheduleRedraw();

    Services m_services;
    const QHash<QString, Action> m_actions;
    std::optional<QString> m_shownSymbol;
    bool m_redrawQueued = false;
};

} // namespace larkspan
