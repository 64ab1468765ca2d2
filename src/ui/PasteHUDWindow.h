#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace larkspan {

class PasteHUD;
class WindowManager;

// Shows the floating notice's state in a frameless window at the top right of the primary
// screen's free area (16 from the right, 8 from the top) that never takes the focus; the window
// is shown while the notice is visible and hidden with it. The window (PasteHUDWindow.qml) is made
// through the window manager when the first notice shows. `hud` and `windows` must outlive this
// object. Main thread only.
class PasteHUDWindow : public QObject {
    Q_OBJECT

public:
    PasteHUDWindow(PasteHUD& hud, WindowManager& windows, QObject* parent = nullptr);
    ~PasteHUDWindow() override;

    // The window, created on the first notice (nullptr before).
    QQuickWindow* window() const { return m_window; }

private:
    void update();
    void ensureWindow();
    void place();

    PasteHUD& m_hud;
    WindowManager& m_windows;
    QPointer<QQuickWindow> m_window;
};

} // namespace larkspan
