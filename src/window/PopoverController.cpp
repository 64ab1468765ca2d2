#include "window/PopoverController.h"

#include "platform/StatusItem.h"
#include "privacy/LockManager.h"
#include "window/PopoverWindow.h"

#include <QCoreApplication>

namespace larkspan {

PopoverController::PopoverController(LockManager& lock, AppActivation* apps, StatusItem& statusItem, QObject* parent)
    : QObject(parent), m_lock(lock), m_apps(apps), m_statusItem(statusItem)
{
    // A locked history answers every way in from outside the window by opening it.
    connect(&m_lock, &LockManager::windowWanted, this, [this](bool nearCursor) { show(nearCursor); });
}

bool PopoverController::isShown() const
{
    return m_window && m_window->isShown();
}

void PopoverController::toggle(bool nearCursor)
{
    if (isShown()) {
        close();
        return;
    }
    m_previousApp = m_apps ? m_apps->frontmost() : std::nullopt;
    if (m_previousApp && m_previousApp->pid == QCoreApplication::applicationPid())
        m_previousApp.reset();
    Q_EMIT opening(m_previousApp);
    m_lock.windowOpening();
    if (m_window)
        m_window->show(nearCursor || !m_statusItem.isVisible());
}

void PopoverController::show(bool nearCursor)
{
    if (!isShown())
        toggle(nearCursor);
}

void PopoverController::close()
{
    if (m_window)
        m_window->close();
}

} // namespace larkspan
