#include "ui/PasteHUDWindow.h"

#include "pasting/PasteHUD.h"
#include "support/EventLog.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace larkspan {

PasteHUDWindow::PasteHUDWindow(PasteHUD& hud, EventLog* log, QObject* parent) : QObject(parent), m_hud(hud), m_log(log)
{
    connect(&m_hud, &PasteHUD::changed, this, &PasteHUDWindow::update);
}

PasteHUDWindow::~PasteHUDWindow()
{
    delete m_window.data();
}

void PasteHUDWindow::ensureWindow()
{
    if (m_window)
        return;
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->rootContext()->setContextProperty(QStringLiteral("hud"), &m_hud);
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Larkspan/PasteHUD.qml")));
    QObject* root = component.create();
    m_window = qobject_cast<QQuickWindow*>(root);
    if (!m_window) {
        if (m_log)
            m_log->record(QStringLiteral("The floating notice could not be built: ") + component.errorString());
        delete root;
        return;
    }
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
