/*
 * Opens and closes the popover and decides whether losing the focus closes it. Openings, including
 * those the lock asks for, run through toggle(), which notes the application in front, announces
 * the opening, tells the lock and only then shows the window. The window reports back through
 * windowDeactivated() and windowDidClose().
 */
#include "window/PopoverController.h"

#include "base/Clock.h"
#include "platform/StatusItem.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "window/PopoverWindow.h"

#include <QCoreApplication>

#include <algorithm>

namespace larkspan {

void PopoverPin::setSettingsOpen(bool open)
{
    if (open == m_settingsOpen)
        return;
    m_settingsOpen = open;
    Q_EMIT settingsOpenChanged(open);
}

PopoverController::PopoverController(LockManager& lock, AppActivation* apps, StatusItem& statusItem, Clock& clock,
                                     QObject* parent)
    : QObject(parent), m_lock(lock), m_apps(apps), m_statusItem(statusItem), m_clock(clock)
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
    // Read before the window is shown, since afterwards this program may itself be in front.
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

bool PopoverController::transientWhen(bool hasSeenWelcome, bool authenticating, bool settingsOpen, bool demo)
{
    return hasSeenWelcome && !authenticating && !settingsOpen && !demo;
}

void PopoverController::followOutsideClickRule(AppSettings& settings, bool demo)
{
    // Only the first call counts: a second one would connect the signals twice.
    if (m_settings)
        return;
    m_settings = &settings;
    m_demo = demo;
    connect(&settings, &AppSettings::hasSeenWelcomeChanged, this, &PopoverController::decideTransient);
    connect(&m_lock, &LockManager::isAuthenticatingChanged, this, &PopoverController::decideTransient);
    connect(&m_pin, &PopoverPin::settingsOpenChanged, this, &PopoverController::decideTransient);
    // Applies the rule at once instead of waiting for the first change.
    decideTransient();
}

void PopoverController::decideTransient()
{
    const bool transient =
        transientWhen(m_settings->hasSeenWelcome(), m_lock.isAuthenticating(), m_pin.settingsOpen(), m_demo);
    // The flag starts as true, so the first decision is signalled only if it comes out false.
    if (transient == m_transient)
        return;
    m_transient = transient;
    Q_EMIT transientChanged(transient);
}

void PopoverController::windowDeactivated()
{
    if (m_transient && isShown())
        close();
}

void PopoverController::windowDidClose()
{
    // The idle time of the lock counts from the last look at the history.
    m_lock.windowClosed();
    Q_EMIT closed();
}

QPoint PopoverController::placement(const QRect& anchor, const QSize& size, const QRect& area)
{
    // An anchor at x 100, 20 wide, and a popover 300 wide give 100 + 10 - 150 = -40, which the
    // clamp below moves to the area's left edge.
    int x = anchor.x() + anchor.width() / 2 - size.width() / 2;
    int y = anchor.y() + anchor.height() + anchorGap;
    // Computed by hand because QRect::bottom() is one less than y plus height.
    const int areaBottom = area.y() + area.height();
    // It flips only if it fits above. In an area from 0 to 1080, an anchor at y 1050, 30 high,
    // puts a popover 400 high at 1084, past the bottom, so it goes to 1050 - 4 - 400 = 646.
    if (y + size.height() > areaBottom && anchor.y() - anchorGap - size.height() >= area.y())
        y = anchor.y() - anchorGap - size.height();
    // A popover larger than the area keeps its top left corner in it.
    x = std::max(area.x(), std::min(x, area.x() + area.width() - size.width()));
    y = std::max(area.y(), std::min(y, areaBottom - size.height()));
    return {x, y};
}

} // namespace larkspan
