import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The history list: the window state's rows, built only as they scroll into view, with a day
// heading above a row whenever its group differs from the row before. Each row is a HistoryRow
// (ClipRow over the leaves); its accessible name is the entry's spoken summary. A click chooses
// the entry, as Return does for the selected row.
ListView {
    id: list

    required property ContentView content
    // The rows' leaves (ContentLeaves): what each row shows, its menus and its drag.
    required property QtObject leaves

    model: content.historyModel
    currentIndex: content.selectedRow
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
        const row = content.selectedRow
        if (row < 0)
            return
        positionViewAtIndex(row, ListView.Contain)
        const item = itemAtIndex(row)
        if (item && item.row)
            item.row.contextMenuRequested(item.row.width / 2, item.row.height / 2)
    }

    delegate: Column {
        id: entry

        required property int index
        required property string heading
        required property string summary
        required property var model

        width: ListView.view.width
        spacing: Theme.smallSpacing

        Label {
            objectName: "dayHeading"
            visible: entry.heading.length > 0
            width: parent.width
            leftPadding: Theme.tightSpacing
            topPadding: entry.index > 0 ? Theme.smallSpacing : 0
            text: entry.heading
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pointSize: Theme.captionSize
            font.weight: Font.DemiBold
        }

        property alias row: historyRow
        HistoryRow {
            id: historyRow
            objectName: "row"
            width: entry.width
            index: entry.index
            rowText: entry.model.rowText
            summary: entry.summary
            isSelected: entry.model.isSelected
            isCopied: entry.model.isCopied
            copiedLabel: entry.model.copiedLabel
            pinned: entry.model.pinned
            inBasket: entry.model.inBasket
            note: entry.model.note
            collection: entry.model.collection
            expiresText: entry.model.expiresText
            pictureMatch: entry.model.pictureMatch
            thumbnailUrl: entry.model.thumbnailUrl
            content: list.content
            leaves: list.leaves
            Accessible.name: entry.summary
        }
    }
}
