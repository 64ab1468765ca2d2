#pragma once

#include "platform/AppActivation.h"

#include <QObject>

#include <optional>

namespace larkspan {

class LockManager;
class PopoverWindow;
class StatusItem;

// The popover's bookkeeping: whether it is shown, the application that was in front when it
// opened, where it opens (near the pointer when asked, or when there is no tray icon to open
// under), and the lock's say on opening. Main thread only.
class PopoverController : public QObject {
    Q_OBJECT

public:
    // `apps` (may be null) names the application in front; `statusItem` tells whether there is a
    // tray icon to open under. Both must outlive the controller.
    PopoverController(LockManager& lock, AppActivation* apps, StatusItem& statusItem, QObject* parent = nullptr);

    // The window to show (none: opening does the bookkeeping only); must outlive the controller.
    void setWindow(PopoverWindow* window) { m_window = window; }

    bool isShown() const;
    // Closes a shown popover; otherwise opens it.
    void toggle(bool nearCursor);
    // Opens the popover unless it is shown already.
    void show(bool nearCursor);
    void close();

    std::optional<RunningApp> previousApp() const { return m_previousApp; }

Q_SIGNALS:
    // The popover is opening over `previousApp` (none when it was this program or unknown).
    void opening(const std::optional<larkspan::RunningApp>& previousApp);

private:
    LockManager& m_lock;
    AppActivation* m_apps;
    StatusItem& m_statusItem;
    PopoverWindow* m_window = nullptr;
    std::optional<RunningApp> m_previousApp;
};

} // namespace larkspan
