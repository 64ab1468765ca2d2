#include "ui/PasteHUDWindow.h"

#include "pasting/PasteHUD.h"
#include "ui/WindowManager.h"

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
        const QRect free = screen->availableGeometry();
        m_window->setPosition(free.right() + 1 - m_window->width() - 16, free.top() + 8);
    }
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
