#include "window/WindowKeys.h"

#include "store/ClipboardStore.h"
#include "window/ActionRunner.h"
#include "window/KeyPress.h"
#include "window/PasteSuggestions.h"
#include "window/WindowHeader.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"

namespace larkspan {

namespace {

// The X key code of the key that is Z on a Latin layout: Ctrl+Z where the layout has no Latin letters.
constexpr quint32 undoKeyCode = 52;

} // namespace

WindowKeys::KeyOutcome WindowKeys::handle(const KeyPress& press)
{
    using Screen = WindowTypes::Screen;
    using Tab = WindowTypes::Tab;
    const Qt::KeyboardModifiers held = press.held();
    WindowRoute& route = m_parts.route;
    WindowPreview& preview = m_parts.preview;
    WindowList& list = m_parts.list;
    const QString query = m_parts.query.query();

    if (press.key == Qt::Key_Escape && held == Qt::NoModifier) {
        // The shown screen's own way back comes first; only the main content closes the popover.
        switch (route.screen()) {
        case Screen::help: route.setShowHelp(false); return KeyOutcome::handled;
        case Screen::settings: route.setShowSettings(false); return KeyOutcome::handled;
        case Screen::welcome:
        case Screen::lock: return KeyOutcome::closeWindow;
        case Screen::main: break;
        }
        if (preview.isComparing()) {
            preview.setComparing(std::nullopt);
            return KeyOutcome::handled;
        }
        if (preview.isPreviewing()) {
            preview.setIsPreviewing(false);
            return KeyOutcome::handled;
        }
        return KeyOutcome::closeWindow;
    }
    if (route.screen() != Screen::main)
        return KeyOutcome::ignored;

    // The header's keys.
    if (held == Qt::ControlModifier && press.key == Qt::Key_Slash) {
        route.openHelp();
        return KeyOutcome::handled;
    }
    if (held == Qt::ControlModifier && press.key == Qt::Key_Comma) {
        route.openSettings();
        return KeyOutcome::handled;
    }

    // The store's undo while its bar shows (on the History tab), even with the search field's own
    // undo at hand.
    const bool isZ = press.key == Qt::Key_Z
                     || (press.nativeScanCode == undoKeyCode && !(press.key >= Qt::Key_A && press.key <= Qt::Key_Z));
    if (held == Qt::ControlModifier && isZ && route.tab() == Tab::history && m_parts.store.undoNotice()) {
        m_parts.header.undo();
        return KeyOutcome::handled;
    }

    const bool isReturn = press.key == Qt::Key_Return || press.key == Qt::Key_Enter;
    if (isReturn && (held == Qt::NoModifier || held == Qt::AltModifier)) {
        if (route.tab() != Tab::history)
            return KeyOutcome::handled;
        if (query.isEmpty() && m_parts.header.whatsNewNote()) {
            m_parts.header.whatsNewGotIt();
            return KeyOutcome::handled;
        }
        // A question or a command that no entry matches as typed goes to the model.
        if (!query.isEmpty() && list.exactCount() == 0 && m_parts.actions.canAsk()) {
            m_parts.actions.ask();
            return KeyOutcome::handled;
        }
        // Alt+Return masks: the press says so, whatever is held by the time it is handled.
        if (const auto item = list.selectedItem())
            list.choose(*item, held);
        return KeyOutcome::handled;
    }
    if (press.key == Qt::Key_Space && held == Qt::NoModifier) {
        if (route.tab() != Tab::history || !query.isEmpty())
            return KeyOutcome::ignored;
        if (!preview.isPreviewing() && !list.selectedItem())
            return KeyOutcome::ignored;
        preview.setIsPreviewing(!preview.isPreviewing());
        return KeyOutcome::handled;
    }
    if ((press.key == Qt::Key_Down || press.key == Qt::Key_Up) && held == Qt::NoModifier) {
        list.moveSelection(press.key == Qt::Key_Down ? 1 : -1);
        return KeyOutcome::handled;
    }
    if (route.tab() != Tab::history)
        return KeyOutcome::ignored;
    // The selected row's menu (the menu key, Shift+F10), in turn with the keys before it: keys
    // typed ahead (Down, Down, Shift+F10) open the menu of the row they selected.
    if ((press.key == Qt::Key_Menu && held == Qt::NoModifier)
        || (press.key == Qt::Key_F10 && held == Qt::ShiftModifier))
        return list.selectedItem() ? KeyOutcome::openRowMenu : KeyOutcome::handled;
    return handleCommandKey(press) ? KeyOutcome::handled : KeyOutcome::ignored;
}

bool WindowKeys::handleCommandKey(const KeyPress& press)
{
    WindowList& list = m_parts.list;
    if (press.holdsExactly(Qt::AltModifier)) {
        const auto n = press.positionDigit();
        if (n && *n >= 1 && *n <= 3) {
            const QList<ClipItem> shown = m_parts.suggestions.suggestions();
            if (shown.size() >= *n) {
                list.choose(shown.at(*n - 1), press.held());
                return true;
            }
        }
        return false;
    }
    if (!press.holdsExactly(Qt::ControlModifier))
        return false;
    if (press.isDeleteKey()) {
        // With text in the search field the key deletes a word there instead.
        if (!m_parts.query.query().isEmpty() || !list.selectedItem())
            return false;
        list.deleteSelected();
        return true;
    }
    const auto n = press.positionDigit();
    // The row the number shows beside it.
    if (n && *n >= 1 && *n <= 9) {
        if (const std::optional<ClipItem> item = list.shownAt(*n - 1)) {
            list.choose(*item, press.held());
            return true;
        }
    }
    return false;
}

} // namespace larkspan
