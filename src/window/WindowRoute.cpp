/*
 * Reduces the welcome and lock states and two local flags to one screen. routed() works it out
 * from scratch, and update() compares it with the screen kept and signals only a real change.
 * Whatever changes one of these inputs must therefore lead to update().
 */
#include "window/WindowRoute.h"

#include "privacy/LockManager.h"
#include "settings/AppSettings.h"

namespace larkspan {

WindowRoute::WindowRoute(const AppSettings& settings, const LockManager& lock, QObject* parent)
    : QObject(parent), m_settings(settings), m_lock(lock)
{
    // Set directly, so construction emits no signal.
    m_screen = routed();
    connect(&settings, &AppSettings::hasSeenWelcomeChanged, this, &WindowRoute::update);
    connect(&lock, &LockManager::isLockedChanged, this, &WindowRoute::update);
}

WindowRoute::Screen WindowRoute::routed() const
{
    // The order is the priority. Locking with the settings open shows the lock but leaves
    // m_showSettings set, so unlocking returns to the settings.
    if (!m_settings.hasSeenWelcome())
        return Screen::welcome;
    if (m_lock.isLocked())
        return Screen::lock;
    if (m_showSettings)
        return Screen::settings;
    if (m_showHelp)
        return Screen::help;
    return Screen::main;
}

void WindowRoute::update()
{
    const Screen now = routed();
    if (now == m_screen)
        return;
    m_screen = now;
    Q_EMIT screenChanged();
    if (now == Screen::main)
        Q_EMIT mainScreenEntered();
}

QStringList WindowRoute::tabTitles()
{
    return {toString(Tab::history), toString(Tab::snippets)};
}

void WindowRoute::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void WindowRoute::setShowSettings(bool show)
{
    if (m_showSettings == show)
        return;
    m_showSettings = show;
    Q_EMIT showSettingsChanged();
    update();
}

void WindowRoute::setSettingsPage(SettingsPage page)
{
    if (m_settingsPage == page)
        return;
    m_settingsPage = page;
    Q_EMIT settingsPageChanged();
}

void WindowRoute::setShowHelp(bool show)
{
    if (m_showHelp == show)
        return;
    m_showHelp = show;
    Q_EMIT showHelpChanged();
    update();
}

void WindowRoute::openSettings()
{
    // The page goes first, so the settings don't open on the one used last.
    setSettingsPage(SettingsPage::general);
    setShowSettings(true);
}

} // namespace larkspan
