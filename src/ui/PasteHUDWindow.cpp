/*
 * Keeps one notice window in step with the notice's state. Each change hides the window when the
 * notice is down, and otherwise makes it if needed, places it and shows it. The window is kept
 * between notices, and a change of its width or height places it again. The position is worked out
 * by a function without state, which tries the corners in order of preference.
 */
#include "ui/PasteHUDWindow.h"

#include "pasting/PasteHUD.h"
#include "ui/WindowManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QVariant>

namespace larkspan {

PasteHUDWindow::PasteHUDWindow(PasteHUD& hud, WindowManager& windows, QObject* parent)
    : QObject(parent), m_hud(hud), m_windows(windows)
{
    connect(&m_hud, &PasteHUD::changed, this, &PasteHUDWindow::update);
}

PasteHUDWindow::~PasteHUDWindow()
{
    // At once, not later: the window's bindings read the notice, which may go right after this.
    if (m_window) {
        m_windows.destroyWindow(m_window);
        delete m_window.data();
    }
}

void PasteHUDWindow::ensureWindow()
{
    if (m_window)
        return;
    m_window = m_windows.createWindow(QStringLiteral("PasteHUDWindow.qml"),
                                      {{QStringLiteral("hud"), QVariant::fromValue(&m_hud)}});
    // A failed creation leaves the pointer null, so the next change tries again.
    if (!m_window)
        return;
    // The size follows the notice's contents; keep the top right corner in place.
    connect(m_window, &QWindow::widthChanged, this, &PasteHUDWindow::place);
    connect(m_window, &QWindow::heightChanged, this, &PasteHUDWindow::place);
}

void PasteHUDWindow::place()
{
    if (!m_window)
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect tray = m_trayGeometry ? m_trayGeometry() : QRect();
        m_window->setPosition(placement(screen->availableGeometry(), m_window->size(), tray, QCursor::pos()));
    }
}

QPoint PasteHUDWindow::placement(const QRect& free, const QSize& size, const QRect& tray, const QPoint& pointer)
{
    constexpr int side = 16, edge = 8, pointerReach = 24;
    // The 1 is added because QRect's right() and bottom() name the last pixel inside. With a free
    // area of 1920 by 1080 at (0, 0) and a notice of 300 by 80, right is 1604, left 16, top 8 and
    // bottom 992.
    const int right = free.right() + 1 - size.width() - side;
    const int left = free.left() + side;
    const int top = free.top() + edge;
    const int bottom = free.bottom() + 1 - size.height() - edge;
    const QRect avoidTray = tray.isValid() ? tray.adjusted(-edge, -edge, edge, edge) : QRect();
    const QRect avoidPointer(pointer - QPoint(pointerReach, pointerReach), QSize(2 * pointerReach, 2 * pointerReach));

    QList<QPoint> candidates{{right, top}};
    // This spot starts just past the avoided zone: with the tray's bottom at 23 the zone ends at
    // 31 and the notice begins at 32.
    if (tray.isValid())
        candidates.append({right, tray.bottom() + 1 + edge});
    candidates.append({{right, bottom}, {left, top}, {left, bottom}});
    for (const QPoint& corner : std::as_const(candidates)) {
        const QRect frame(corner, size);
        if (!free.contains(frame))
            continue;
        if (avoidTray.isValid() && frame.intersects(avoidTray))
            continue;
        if (frame.intersects(avoidPointer))
            continue;
        return corner;
    }
    return {right, top};
}

void PasteHUDWindow::showIfVisible()
{
    if (m_hud.isVisible())
        update();
}

void PasteHUDWindow::update()
{
    if (!m_hud.isVisible()) {
        if (m_window)
            m_window->hide();
        return;
    }
    ensureWindow();
    if (!m_window)
        return;
    place();
    m_window->show();
}

} // namespace larkspan
