#pragma once

#include "window/WindowTypes.h"

#include <QObject>
#include <QStringList>

namespace larkspan {

class AppSettings;
class LockManager;

// Which one screen the popover shows (the welcome until it is done, the lock while the history is
// locked, the settings, the shortcut help, else the main content) and the flags that choose it: the
// tab of the main content, the settings and their page, the help. Main thread only.
class WindowRoute : public QObject {
    Q_OBJECT
    Q_PROPERTY(larkspan::WindowTypes::Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(larkspan::WindowTypes::Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(larkspan::WindowTypes::SettingsPage settingsPage READ settingsPage WRITE setSettingsPage NOTIFY
                   settingsPageChanged)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)

public:
    using Screen = WindowTypes::Screen;
    using Tab = WindowTypes::Tab;
    using SettingsPage = WindowTypes::SettingsPage;

    // `settings` and `lock` must outlive the route.
    WindowRoute(const AppSettings& settings, const LockManager& lock, QObject* parent = nullptr);

    // The screen shown: the one the flags choose, worked out again when one of them changes.
    Screen screen() const { return m_screen; }
    bool onMain() const { return m_screen == Screen::main; }

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    static QStringList tabTitles();
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    SettingsPage settingsPage() const { return m_settingsPage; }
    void setSettingsPage(SettingsPage page);
    bool showHelp() const { return m_showHelp; }
    void setShowHelp(bool show);

    // The header's buttons and keys: the help; the settings on their first page.
    Q_INVOKABLE void openHelp() { setShowHelp(true); }
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings() { setShowSettings(false); }
    Q_INVOKABLE void closeHelp() { setShowHelp(false); }
    // The popover's window was hidden; the screen it showed stays chosen for the next opening.
    void noteWindowHidden() { Q_EMIT windowHidden(); }

Q_SIGNALS:
    void screenChanged();
    void tabChanged();
    void showSettingsChanged();
    void settingsPageChanged();
    void showHelpChanged();
    // The main content came on screen in place of another screen.
    void mainScreenEntered();
    // The window was hidden: what a screen left waiting on its own ends.
    void windowHidden();

private:
    Screen routed() const;
    void update();

    const AppSettings& m_settings;
    const LockManager& m_lock;
    Tab m_tab = Tab::history;
    bool m_showSettings = false;
    SettingsPage m_settingsPage = SettingsPage::general;
    bool m_showHelp = false;
    Screen m_screen = Screen::main;
};

} // namespace larkspan
