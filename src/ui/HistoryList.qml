import QtQuick
import QtQuick.Controls
import Larkspan

// The history list: the window's list model, its rows built only as they scroll into view, under
// a day heading wherever the day group changes (the model's section role). Each row is a
// HistoryRow; its accessible name is the entry's spoken summary. The current row is the window's
// selection; a click chooses the entry, as Return does for the selected row.
ListView {
    id: list

    required property WindowList history
    required property WindowBasket basket

    model: history.model
    currentIndex: history.selectedRow
    highlightFollowsCurrentItem: false
    keyNavigationEnabled: false
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    spacing: Theme.smallSpacing
    topMargin: Theme.textSpacing
    bottomMargin: Theme.textSpacing
    reuseItems: true
    activeFocusOnTab: false
    Accessible.role: Accessible.List
    Accessible.name: "History"

    // Opens the context menu of the selected row (the Menu key, Shift+F10).
    function openSelectedMenu() {
        const row = history.selectedRow
        console.debug(menuLog, "the selected row's menu asked for, row", row)
        if (row < 0)
            return
        positionViewAtIndex(row, ListView.Contain)
        const item = itemAtIndex(row)
        if (item)
            item.contextMenuRequested(item.width / 2, item.height / 2)
        else
            console.debug(menuLog, "row", row, "has no item to open its menu on")
    }
    // The selected row grows for its quick actions after the view brought it into sight (they are
    // laid out once it is selected): as it grows it is brought into sight again, whole, so that
    // none of its quick actions is cut at the list's edge.
    Connections {
        target: list.currentItem
        function onHeightChanged() { Qt.callLater(list.keepSelectedInSight) }
    }
    function keepSelectedInSight() {
        const row = history.selectedRow
        if (row >= 0 && row === currentIndex && currentItem && !moving)
            positionViewAtIndex(row, ListView.Contain)
    }
    LoggingCategory {
        id: menuLog
        name: "larkspan.ui.menus"
        defaultLogLevel: LoggingCategory.Info
    }

    section.property: "section"
    section.criteria: ViewSection.FullString
    section.delegate: DayHeading { title: section }

    delegate: HistoryRow {
        objectName: "row"
        width: ListView.view.width
        history: list.history
        basket: list.basket
    }
}
