#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include <functional>

namespace larkspan {

class PasteHUD;
class WindowManager;

// Shows the floating notice's state in a frameless window that never takes the focus, at the top
// right of the primary screen's free area (16 from the right, 8 from the top) unless it would
// cover the tray icon or the pointer there (see placement()); the window is shown while the notice
// is visible and hidden with it. The window (PasteHUDWindow.qml) is made
// through the window manager when the first notice shows. `hud` and `windows` must outlive this
// object. Main thread only.
class PasteHUDWindow : public QObject {
    Q_OBJECT

public:
    PasteHUDWindow(PasteHUD& hud, WindowManager& windows, QObject* parent = nullptr);
    ~PasteHUDWindow() override;

    // The window, created on the first notice (nullptr before).
    QQuickWindow* window() const { return m_window; }

    // Where the tray icon is on the screen (an invalid rectangle when unknown). Desktops often
    // keep the tray at the top right, where the notice goes, without reserving that strip.
    void setTrayGeometry(std::function<QRect()> trayGeometry) { m_trayGeometry = std::move(trayGeometry); }

    // The notice's top left corner within the free area: the top right corner when that covers
    // neither the tray icon nor the pointer; else just below the tray icon, the bottom right, the
    // top left and the bottom left corners, the first that covers neither; the top right when none
    // does (then the notice at least stays where it is expected).
    static QPoint placement(const QRect& free, const QSize& size, const QRect& tray, const QPoint& pointer);

    // Shows the notice's window now when the notice is up (one that was up before this object
    // was made; later ones show as they come).
    void showIfVisible();

private:
    void update();
    void ensureWindow();
    void place();

    PasteHUD& m_hud;
    WindowManager& m_windows;
    QPointer<QQuickWindow> m_window;
    std::function<QRect()> m_trayGeometry;
};

} // namespace larkspan
