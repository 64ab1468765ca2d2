/*
 * Joins the tray icon to the services behind it: clicks and chosen rows go out as calls, and the
 * services' changes come back as redraws. The signals connected in start() meet in
 * scheduleRedraw(), which gathers them into one queued pass that draws the icon and, when needed,
 * the menu. A chosen row travels the other way, from its id through the action table to a handler,
 * after which the rows are built again. Icon and menu are worked out afresh from the services on
 * each draw; kept here are just the last symbol, the reading flags and the marks that steer
 * redraws.
 */
#include "app/TrayController.h"

#include "app/MenuRecent.h"
#include "app/UpdateManager.h"
#include "base/Clock.h"
#include "pasting/PasteStack.h"
#include "platform/Pasteboard.h"
#include "platform/Prompter.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "window/PopoverController.h"

#include <QPointer>

#include <utility>

namespace larkspan {

// The services are held by reference, so they must outlive the controller. Nothing is connected or
// drawn until start().
TrayController::TrayController(Services services, QObject* parent) : QObject(parent), m_services(services) { }

// The ids here must match those of the rows given to the tray. An id without an entry looks up as
// a null member pointer, which chooseRow() skips.
const QHash<QString, TrayController::Action>& TrayController::actions()
{
    static const QHash<QString, Action> table{
        {QStringLiteral("open"), &TrayController::open},
        {QStringLiteral("screenText"), &TrayController::screenText},
        {QStringLiteral("toggleStack"), &TrayController::toggleStack},
        {QStringLiteral("copyRecent"), &TrayController::copyRecent},
        {QStringLiteral("resume"), &TrayController::resume},
        {QStringLiteral("pauseFor"), &TrayController::pauseFor},
        {QStringLiteral("undo"), &TrayController::undo},
        {QStringLiteral("clearClipboard"), &TrayController::clearClipboard},
        {QStringLiteral("clearHistory"), &TrayController::clearHistory},
        {QStringLiteral("toggleLogin"), &TrayController::toggleLogin},
        {QStringLiteral("checkUpdates"), &TrayController::checkUpdates},
        {QStringLiteral("help"), &TrayController::help},
        {QStringLiteral("settings"), &TrayController::settings},
        {QStringLiteral("quit"), &TrayController::quit},
    };
    return table;
}

// The menu's rows show the window whether or not it was open; only the icon's click toggles.
void TrayController::open(const StatusItem::Row&)
{
    m_services.popover.show(false);
}

void TrayController::screenText(const StatusItem::Row&)
{
    Q_EMIT screenTextWanted();
}

void TrayController::toggleStack(const StatusItem::Row&)
{
    m_services.pasteStack.toggle();
}

// Flips the pause instead of only ending it, so the result depends on the store's state when the
// row is chosen.
void TrayController::resume(const StatusItem::Row&)
{
    m_services.store.setIsPaused(!m_services.store.isPaused());
}

void TrayController::pauseFor(const StatusItem::Row& row)
{
    std::optional<double> seconds;
    // A row without a value leaves `seconds` empty, the choice that lasts until the user resumes.
    // A value of 900 pauses for 900 seconds, counted from the clock service's now.
    if (row.value.isValid() && !row.value.isNull())
        seconds = row.value.toDouble();
    m_services.store.pause(seconds, m_services.clock.now());
}

void TrayController::undo(const StatusItem::Row&)
{
    m_services.store.undo();
}

void TrayController::clearClipboard(const StatusItem::Row&)
{
    m_services.store.clearPasteboard();
}

void TrayController::toggleLogin(const StatusItem::Row&)
{
    AppSettings& settings = m_services.settings;
    // Kept for the comparison after the setter: a setting that differs from it means the change
    // was refused, and it also picks the wording of the alert.
    const bool wanted = !settings.launchAtLogin();
    settings.setLaunchAtLogin(wanted);
    // A refused change turned the setting back (the menu's check mark follows it); say why.
    if (settings.launchAtLogin() == wanted || !m_services.prompter)
        return;
    Prompter::Alert alert;
    alert.message = wanted ? QStringLiteral("Launch at Login could not be turned on")
                           : QStringLiteral("Launch at Login could not be turned off");
    alert.informativeText = settings.loginError().value_or(QString());
    alert.buttons = {QStringLiteral("OK")};
    // With a single button there is nothing to decide, so the answer is ignored.
    m_services.prompter->ask(alert, [](int) {});
}

void TrayController::checkUpdates(const StatusItem::Row&)
{
    m_services.updates.checkNow();
}

void TrayController::help(const StatusItem::Row&)
{
    openLater(true);
}

void TrayController::settings(const StatusItem::Row&)
{
    openLater(false);
}

void TrayController::quit(const StatusItem::Row&)
{
    Q_EMIT quitRequested();
}

void TrayController::start()
{
    StatusItem& item = m_services.item;
    connect(&item, &StatusItem::clicked, this, [this] { m_services.popover.toggle(false); });
    connect(&item, &StatusItem::menuAboutToShow, this, [this] { refreshMenu(); });
    connect(&item, &StatusItem::rowChosen, this, [this](const StatusItem::Row& row) { chooseRow(row); });

    // Every source of the icon and the menu is followed here, and nothing else draws them on its
    // behalf; the signals of one change (a stack that turns on and empties, say) give one redraw.
    // The history's changes (every copy) redraw a closed menu only when it opens, or a second later.
    const auto redraw = [this] { scheduleRedraw(true); };
    ClipboardStore& store = m_services.store;
    connect(&store, &ClipboardStore::itemsChanged, this, [this] { scheduleRedraw(false); });
    connect(&store, &ClipboardStore::isPausedChanged, this, redraw);
    connect(&store, &ClipboardStore::undoNoticeChanged, this, redraw);
    connect(&m_services.pasteStack, &PasteStack::isActiveChanged, this, redraw);
    connect(&m_services.pasteStack, &PasteStack::queueChanged, this, redraw);
    connect(&m_services.updates, &UpdateManager::isAvailableChanged, this, redraw);
    connect(&m_services.lock, &LockManager::isLockedChanged, this, redraw);
    // The settings the icon and the menu show: the icon's look, the shortcuts of two rows, launching
    // at login, and the lock's rule for hiding the recent entries.
    AppSettings& settings = m_services.settings;
    connect(&settings, &AppSettings::hideMenuBarIconChanged, this, redraw);
    connect(&settings, &AppSettings::menuBarSymbolChanged, this, redraw);
    connect(&settings, &AppSettings::showCountInMenuBarChanged, this, redraw);
    connect(&settings, &AppSettings::shortcutsChanged, this, redraw);
    connect(&settings, &AppSettings::launchAtLoginChanged, this, redraw);
    connect(&settings, &AppSettings::requireUnlockChanged, this, redraw);
    connect(&settings, &AppSettings::lockAfterMinutesChanged, this, redraw);
    // The first draw is made directly, not queued, so the icon and the rows are set by the time
    // start() returns.
    refreshIcon();
    refreshMenu();
}

// The first call queues a pass on the event loop; calls made before it runs only add their
// `menuNow`. A copy (false) followed by a pause (true) in the same turn gives one pass that draws
// the icon once and the menu once.
void TrayController::scheduleRedraw(bool menuNow)
{
    // Merged before the early return, so a pass already queued by a copy still learns that a later
    // change wants the menu.
    m_menuNow = m_menuNow || menuNow;
    if (m_redrawQueued)
        return;
    m_redrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing: a change signalled while the icon or menu is being drawn
            // then queues a pass of its own instead of being lost.
            m_redrawQueued = false;
            refreshIcon();
            // The exchange stands first so that the flag is cleared even when an open menu alone
            // would bring the refresh.
            if (std::exchange(m_menuNow, false) || m_services.item.isMenuOpen()) {
                refreshMenu();
                return;
            }
            m_menuStale = true;
            // A running timer is left alone, so steady copying can't keep pushing the catch-up
            // back: copies drawn at 0, 400 and 900 ms share one rebuild at about 1000 ms.
            if (!m_menuCatchUp.isActive())
                m_menuCatchUp = m_services.clock.singleShot(Clock::Duration(closedMenuCatchUpMs), this, [this] {
                    // Opening the menu, choosing a row or another change may have rebuilt the rows
                    // in the meantime; refreshMenu() then cleared the mark and there is nothing
                    // left to do.
                    if (m_menuStale)
                        refreshMenu();
                });
        },
        Qt::QueuedConnection);
}

void TrayController::refreshIcon()
{
    AppSettings& settings = m_services.settings;
    StatusMenu::IconState state;
    state.hideIcon = settings.hideMenuBarIcon();
    state.reading = m_reading;
    state.readingSlow = m_readingSlow;
    state.paused = m_services.store.isPaused();
    state.menuBarSymbol = settings.menuBarSymbol();
    state.stackActive = m_services.pasteStack.isActive();
    state.stackCount = m_services.pasteStack.count();
    state.showCount = settings.showCountInMenuBar();
    state.historyCount = m_services.store.count();
    const StatusMenu::Icon icon = StatusMenu::icon(state);

    StatusItem& item = m_services.item;
    item.setVisible(icon.visible);
    // The symbol is empty-optional until the first draw, so the first one is set whatever it is;
    // later draws set it only when it differs.
    if (!m_shownSymbol || *m_shownSymbol != icon.symbol) {
        item.setSymbol(icon.symbol);
        m_shownSymbol = icon.symbol;
    }
    item.setCountKind(icon.countKind);
    if (item.title() != icon.title)
        item.setTitle(icon.title);
}

StatusMenu::State TrayController::menuState() const
{
    const ClipboardStore& store = m_services.store;
    const AppSettings& settings = m_services.settings;
    StatusMenu::State state;
    state.stackActive = m_services.pasteStack.isActive();
    state.stackCount = m_services.pasteStack.count();
    state.needsUnlock = m_services.lock.needsUnlock();
    // While an unlock is needed the list stays empty and the store's items aren't read, so no
    // entry's text reaches the rows.
    if (!state.needsUnlock)
        state.recent = store.isArranged()
                           ? MenuRecent::entriesArranged(store.items(), store.pinnedCount(), StatusMenu::recentLimit,
                                                         StatusMenu::recentWidth)
                           : MenuRecent::entries(store.items(), StatusMenu::recentLimit, StatusMenu::recentWidth);
    state.paused = store.isPaused();
    state.pausedUntil = store.pausedUntil();
    if (const auto notice = store.undoNotice())
        state.undoTitle = notice->title;
    state.launchAtLogin = settings.launchAtLogin();
    state.updatesAvailable = m_services.updates.isAvailable();
    state.screenTextShortcut = settings.shortcut(ShortcutAction::screenshot);
    state.pasteStackShortcut = settings.shortcut(ShortcutAction::pasteStack);
    return state;
}

void TrayController::refreshMenu()
{
    // Every rebuild passes here, so clearing the mark here is what turns a pending catch-up into a
    // no-op.
    m_menuStale = false;
    m_services.item.setMenu(menuRows());
}

// The rows are rebuilt even for an unknown id, and at once, without waiting for the queued redraw.
// What a handler leaves for later, such as the answer to a prompt, shows through the signals
// followed in start().
void TrayController::chooseRow(const StatusItem::Row& row)
{
    if (const Action action = actions().value(row.id))
        (this->*action)(row);
    refreshMenu();
}

void TrayController::setReading(bool reading, bool slow)
{
    m_reading = reading;
    // Slow counts only during a reading, so (false, true) stores false for both. The menu's state
    // holds neither flag, which is why the icon alone is drawn.
    m_readingSlow = reading && slow;
    refreshIcon();
}

// Shows the window first and emits the signal 100 ms later, so receivers act after the window has
// been asked to show.
void TrayController::openLater(bool help)
{
    m_services.popover.show(false);
    QPointer<TrayController> self(this);
    m_services.clock.singleShot(Clock::Duration(100), this, [self, help] {
        if (!self)
            return;
        if (help)
            Q_EMIT self->openHelp();
        else
            Q_EMIT self->openSettings();
    });
}

void TrayController::copyRecent(const StatusItem::Row& row)
{
    // Asked again at the moment of choice, because the lock may have closed since these rows were
    // built. When it answers true, nothing is copied.
    if (m_services.lock.openWindowInsteadIfLocked(false))
        return;
    const QUuid id = row.value.toUuid();
    // The row carries only an id, and the entry may have left the history since the menu was
    // drawn; then nothing is copied.
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        m_services.store.copy(*item);
}

void TrayController::clearHistory(const StatusItem::Row&)
{
    if (!m_services.prompter)
        return;
    Prompter::Alert alert;
    alert.message = QStringLiteral("Clear clipboard history?");
    alert.informativeText = QStringLiteral("Pinned entries are kept.");
    alert.buttons = {QStringLiteral("Clear"), QStringLiteral("Cancel")};
    // The answer may come after the controller is gone. The guarded pointer is null by then, and
    // the callback does nothing.
    QPointer<TrayController> self(this);
    m_services.prompter->ask(alert, [self](int button) {
        // The number is the position in `alert.buttons`: 0 is Clear, 1 is Cancel. Any value but 0
        // leaves the history as it is.
        if (self && button == 0)
            self->m_services.store.clear();
    });
}

} // namespace larkspan
