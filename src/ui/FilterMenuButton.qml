import QtQuick
import QtQuick.Controls
import Larkspan

// The search row's filter button: its menu (type, date and app, each a submenu with a check at the
// current choice, and "Clear filters" while something is chosen) is SearchBars.buildFilterMenu()'s.
ToolButton {
    id: root

    required property SearchBars bars

    display: AbstractButton.IconOnly
    icon.source: bars.filterActive ? Theme.iconUrl("view-filter-on", Theme.tint)
                                   : Theme.iconUrl("view-filter", Theme.secondary)
    icon.color: "transparent"
    icon.width: Theme.iconSize
    icon.height: Theme.iconSize
    padding: 2
    focusPolicy: Qt.TabFocus
    Accessible.name: bars.filterAccessibleName
    // The menu is the desktop's popup menu, built by the bars each time it opens.
    onClicked: {
        bars.buildFilterMenu()
        bars.menu.popup(root.mapToGlobal(0, root.height), root.Window.window)
    }

    // The summary names applications: shown as plain text.
    ToolTip {
        id: tip
        visible: root.hovered
        text: root.bars.filterToolTip
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            color: tip.palette.toolTipText
            font: tip.font
        }
    }
}
