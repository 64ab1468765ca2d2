#pragma once

#include "platform/AppActivation.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace larkspan {

class AppSettings;
class Clock;
class LockManager;
class PopoverWindow;
class StatusItem;

// Whether the window's settings screen is open. The window keeps it equal to its own settings
// flag; while it is set a click outside leaves the popover open, so a settings change made in
// another program (a key recorded, a file chosen) does not throw the user out of the settings.
class PopoverPin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY settingsOpenChanged)

public:
    using QObject::QObject;
    bool settingsOpen() const { return m_settingsOpen; }
    void setSettingsOpen(bool open);

Q_SIGNALS:
    void settingsOpenChanged(bool open);

private:
    bool m_settingsOpen = false;
};

// The popover's bookkeeping: whether it is shown, the application that was in front when it
// opened, where it opens (near the pointer when asked, or when there is no tray icon to open
// under), the lock's say on opening, and whether a click outside closes it. Main thread only.
class PopoverController : public QObject {
    Q_OBJECT
    // A click outside (another window taking the focus) closes the popover.
    Q_PROPERTY(bool transient READ isTransient NOTIFY transientChanged)

public:
    // `apps` (may be null) names the application in front; `statusItem` tells whether there is a
    // tray icon to open under; `clock` dates the last use of the history. All must outlive the
    // controller.
    PopoverController(LockManager& lock, AppActivation* apps, StatusItem& statusItem, Clock& clock,
                      QObject* parent = nullptr);

    // The window to show (none: opening does the bookkeeping only); must outlive the controller.
    void setWindow(PopoverWindow* window) { m_window = window; }
    PopoverPin& pin() { return m_pin; }

    bool isShown() const;
    // Closes a shown popover; otherwise opens it.
    void toggle(bool nearCursor);
    // Opens the popover unless it is shown already.
    void show(bool nearCursor);
    void close();

    std::optional<RunningApp> previousApp() const { return m_previousApp; }

    // From now on a click outside closes the popover exactly when the welcome was seen, no unlock
    // prompt is open, the settings screen is closed and this is no demonstration; re-decided
    // whenever one of them changes. Before this is called it closes, except in a demonstration,
    // where a presenter clicking elsewhere must not lose the window. `settings` must outlive the
    // controller.
    void followOutsideClickRule(AppSettings& settings, bool demo);
    bool isTransient() const { return m_transient; }
    static bool transientWhen(bool hasSeenWelcome, bool authenticating, bool settingsOpen, bool demo);

    // The window's header asks to capture text from the screen, its Snippets tab for a file of
    // snippets to import: the program answers the signals.
    void requestScreenText() { Q_EMIT screenTextWanted(); }
    void requestSnippetImport() { Q_EMIT snippetImportWanted(); }

    // The window reports here that another window took the focus from it.
    void windowDeactivated();
    // The window reports here each time it was hidden, whatever hid it.
    void windowDidClose();

    // Where a popover of `size` goes for `anchor` (the tray icon, the caret or a 0×0 rectangle at
    // the pointer), on a screen whose free area is `area`: centred under the anchor, above it when
    // there is no room below (trays at the bottom of the screen), and always wholly inside the area.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& area);
    // Space between the anchor and the popover.
    static constexpr int anchorGap = 4;

Q_SIGNALS:
    // The popover is opening over `previousApp` (none when it was this program or unknown).
    void opening(const std::optional<larkspan::RunningApp>& previousApp);
    void transientChanged(bool transient);
    // The popover was hidden.
    void closed();
    void screenTextWanted();
    void snippetImportWanted();

private:
    void decideTransient();

    LockManager& m_lock;
    AppActivation* m_apps;
    StatusItem& m_statusItem;
    Clock& m_clock;
    PopoverWindow* m_window = nullptr;
    PopoverPin m_pin;
    AppSettings* m_settings = nullptr;
    bool m_demo = false;
    bool m_transient = true;
    std::optional<RunningApp> m_previousApp;
};

} // namespace larkspan
