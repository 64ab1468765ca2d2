#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

class QQmlEngine;

namespace larkspan {

class EventLog;

class PasteHUD;

// Shows the floating notice's state in a frameless window at the top right of the primary
// screen's free area (16 from the right, 8 from the top) that never takes the focus; the window
// is shown while the notice is visible and hidden with it. Main thread only.
class PasteHUDWindow : public QObject {
    Q_OBJECT

public:
    // A notice that cannot be built is recorded in `log` (none: not recorded).
    explicit PasteHUDWindow(PasteHUD& hud, EventLog* log = nullptr, QObject* parent = nullptr);
    ~PasteHUDWindow() override;

    // The window, created on the first notice (nullptr before).
    QQuickWindow* window() const { return m_window; }

private:
    void update();
    void ensureWindow();
    void place();

    PasteHUD& m_hud;
    std::unique_ptr<QQmlEngine> m_engine;
    EventLog* m_log;
    QPointer<QQuickWindow> m_window;
};

} // namespace larkspan
