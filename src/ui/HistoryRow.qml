import QtQuick
import QtQuick.Controls
import Larkspan

// A ClipRow as a delegate of the window's history list (WindowList.model): it builds what it shows
// again whenever its entry, its place in the list or what rows show changes, opens the row's menus,
// and starts its drag. Whether it is selected, copied or ticked comes from the window's one value
// of each.
ClipRow {
    id: delegateRow

    required property int index
    required property string entryId
    // Moves whenever the row's entry changes.
    required property int revision
    required property url thumbnailUrl

    property WindowList history
    property WindowBasket basket

    // The last row built: a row asked for while the list catches up with a change keeps what it
    // showed until the list removes it; one made meanwhile shows a blank row until the list knows it.
    readonly property var built: ({ row: undefined })

    row: {
        revision; history.rowsVersion
        const data = history.rowData(index)
        return data !== undefined ? data : built.row !== undefined ? built.row : history.blankRow
    }
    onRowChanged: if (row !== undefined) built.row = row
    now: history.now
    thumbnail: thumbnailUrl
    // From the window's one selection, by entry: not the view's current item, which the view moves
    // while it lays its rows out, nor the row's position, which moves while the model takes a new
    // list in; either would size the selected row again in the middle of the view's work, and the
    // view then leaves rows it dropped on the screen.
    isSelected: entryId === history.selection
    isCopied: history.copiedId === entryId
    copiedLabel: history.copiedLabel
    readonly property bool inBasket: basket !== null && basket.basket.indexOf(entryId) >= 0

    onChosen: (modifiers) => history.chooseRow(index, modifiers)
    onPinToggled: history.togglePinRow(index)
    onPreviewRequested: history.previewRow(index)
    onNoteRequested: history.noteRow(index)
    onDeleteRequested: history.deleteRow(index)
    // The menus are the desktop's popup menus, built by the list: they open at the pointer (or at
    // the row for the menu key) and may reach past the window.
    onContextMenuRequested: (x, y) => {
        if (history.buildContextMenu(index))
            history.menu.popup(delegateRow.mapToGlobal(x, y), delegateRow.Window.window)
    }
    onAiMenuRequested: (anchor) => {
        if (history.buildAIMenu(index))
            history.menu.popup(anchor.mapToGlobal(0, anchor.height), anchor.Window.window)
    }
    onDragRequested: history.startDrag(delegateRow, index)
    // A row the list keeps for later (scrolled away or filtered out) is only left undrawn by the
    // list: hidden, so that assistive technologies do not offer it either.
    ListView.onPooled: visible = false
    ListView.onReused: visible = true

    // A ticked entry (in the combine basket) carries a mark on its icon.
    Rectangle {
        objectName: "basketMark"
        visible: delegateRow.inBasket
        x: delegateRow.leftPadding + Theme.leadingSize - Theme.largeSpacing
        y: delegateRow.topPadding - 3
        width: Theme.stripIconSize
        height: Theme.stripIconSize
        radius: width / 2
        color: Theme.tint
        border.width: 1
        border.color: Theme.base
        Accessible.ignored: true
        Label {
            anchors.centerIn: parent
            text: "\u2713"
            color: Theme.tintText
            font.pixelSize: Math.round(parent.width * 0.7)
            font.bold: true
        }
    }

    // The selected row shows its quick actions under its text.
    readonly property bool showsQuickActions: isSelected && history.selectedQuickActions.entries.length > 0
    bottomPadding: showsQuickActions ? quickActions.implicitHeight + Theme.tightSpacing + Theme.cardPadding
                                     : Theme.cardPadding
    accessibleParts: [quickActions]
    QuickActionStrip {
        id: quickActions
        objectName: "quickActions"
        visible: delegateRow.showsQuickActions
        menu: visible ? delegateRow.history.selectedQuickActions : null
        tint: delegateRow.palette.windowText
        x: delegateRow.leftPadding + Theme.leadingSize + Theme.largeSpacing
        y: delegateRow.height - delegateRow.bottomPadding + Theme.tightSpacing
        width: delegateRow.width - delegateRow.leftPadding - delegateRow.rightPadding - Theme.leadingSize
               - Theme.largeSpacing
    }
}
