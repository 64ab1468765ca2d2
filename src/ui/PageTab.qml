import QtQuick
import QtQuick.Controls
import Larkspan

// The tab of a page (History and Snippets, the settings pages). Left and Right go to the tab
// beside it, which shows its page and takes the keys, as a click on it would: the bar's own arrows
// marked a tab without showing its page. At either end they do nothing. The window draws the focus
// ring around the tab that has the keys.
TabButton {
    id: tab

    Keys.onPressed: (event) => {
        if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        const step = event.key === Qt.Key_Right ? 1 : event.key === Qt.Key_Left ? -1 : 0
        if (step === 0)
            return
        event.accepted = true
        const bar = tab.TabBar.tabBar
        const beside = bar ? bar.itemAt(tab.TabBar.index + (tab.mirrored ? -step : step)) : null
        if (!beside)
            return
        beside.clicked()
        beside.forceActiveFocus(Qt.TabFocusReason)
    }
}
