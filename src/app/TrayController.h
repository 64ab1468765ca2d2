#pragma once

#include "app/StatusMenu.h"
#include "base/Clock.h"
#include "platform/StatusItem.h"

#include <QHash>
#include <QObject>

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

    // How long after a copy a closed menu's rows are brought up to date by themselves.
    static constexpr int closedMenuCatchUpMs = 1000;

    // Follows the tray's clicks and every change the icon or the menu shows, and draws both.
    void start();

    void refreshIcon();
    // The menu's rows from the current state. A copy while the menu is closed costs it nothing at
    // once: the rows are brought up to date when it opens, and a second after the copy for trays
    // that show their copy of the menu before they say that it opens.
    void refreshMenu();
    StatusMenu::State menuState() const;
    QList<StatusItem::Row> menuRows() const { return StatusMenu::rows(menuState()); }
    void chooseRow(const StatusItem::Row& row);
    std::optional<QString> shownSymbol() const { return m_shownSymbol; }

    // Text is being read off the screen (the icon shows it; `slow` after a while).
    void setReading(bool reading, bool slow);

Q_SIGNALS:
    void openSettings();
    void openHelp();
    // The "Screenshot to Text" row: the screen text capture should start.
    void screenTextWanted();
    // The Quit row: the program should end.
    void quitRequested();

private:
    // What a menu row does, by the row's id.
    using Action = void (TrayController::*)(const StatusItem::Row& row);
    static const QHash<QString, Action>& actions();
    void open(const StatusItem::Row&);
    void screenText(const StatusItem::Row&);
    void toggleStack(const StatusItem::Row&);
    void copyRecent(const StatusItem::Row& row);
    void resume(const StatusItem::Row&);
    void pauseFor(const StatusItem::Row& row);
    void undo(const StatusItem::Row&);
    void clearClipboard(const StatusItem::Row&);
    void clearHistory(const StatusItem::Row&);
    void toggleLogin(const StatusItem::Row&);
    void checkUpdates(const StatusItem::Row&);
    void help(const StatusItem::Row&);
    void settings(const StatusItem::Row&);
    void quit(const StatusItem::Row&);
    void openLater(bool help);
    // `menuNow`: the menu too, open or not (a change other than a copy: the lock, the pause…).
    void scheduleRedraw(bool menuNow);

    Services m_services;
    std::optional<QString> m_shownSymbol;
    bool m_reading = false;
    bool m_readingSlow = false;
    bool m_redrawQueued = false;
    bool m_menuNow = false;
    bool m_menuStale = false;
    TimerHandle m_menuCatchUp;
};

} // namespace larkspan
