import QtQuick
import QtQuick.Controls
import Larkspan

// A ClipRow as a delegate of the window's history list (ContentView.historyModel): it rebuilds
// what it shows whenever the model reports a change of the row, opens the row's menus, and
// starts its drag. `content` is the window's ContentView, `leaves` its ContentLeaves.
ClipRow {
    id: delegateRow

    required property int index
    required property string rowText
    required property string summary
    required property bool isSelected
    required property bool isCopied
    required property string copiedLabel
    required property bool pinned
    required property bool inBasket
    required property string note
    required property string collection
    required property string expiresText
    required property string pictureMatch
    required property url thumbnailUrl

    property QtObject content
    property QtObject leaves

    // The last row built: while the list catches up with a change of the history, a row may be
    // asked for at a position that is gone; it keeps what it showed until the list removes it.
    readonly property var built: ({ row: undefined })

    // Read the roles so that a change of any of them builds the row anew.
    row: {
        rowText; summary; isSelected; isCopied; copiedLabel; pinned; inBasket; note; collection;
        expiresText; pictureMatch
        const data = leaves ? leaves.rowData(index) : undefined
        return data !== undefined ? data : built.row
    }
    onRowChanged: if (row !== undefined) built.row = row
    now: leaves.now
    thumbnail: thumbnailUrl

    onChosen: content.chooseRow(index)
    onPinToggled: content.togglePinRow(index)
    onPreviewRequested: content.previewRow(index)
    onNoteRequested: content.noteRow(index)
    onDeleteRequested: content.deleteRow(index)
    onContextMenuRequested: (x, y) => {
        if (leaves.buildContextMenu(index))
            rowMenu.popup(delegateRow, x, y)
    }
    onAiMenuRequested: (anchor) => {
        if (leaves.buildAIMenu(index))
            rowMenu.popup(anchor, 0, anchor.height)
    }
    onDragRequested: leaves.startDrag(delegateRow, index)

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
    readonly property bool showsQuickActions: isSelected && leaves !== null
                                              && leaves.selectedQuickActions.entries.length > 0
    bottomPadding: showsQuickActions ? quickActions.implicitHeight + Theme.tightSpacing + Theme.cardPadding
                                     : Theme.cardPadding
    QuickActionStrip {
        id: quickActions
        objectName: "quickActions"
        visible: delegateRow.showsQuickActions
        menu: visible ? delegateRow.leaves.selectedQuickActions : null
        tint: delegateRow.palette.windowText
        x: delegateRow.leftPadding + Theme.leadingSize + Theme.largeSpacing
        y: delegateRow.height - delegateRow.bottomPadding + Theme.tightSpacing
        width: delegateRow.width - delegateRow.leftPadding - delegateRow.rightPadding - Theme.leadingSize
               - Theme.largeSpacing
    }

    RowMenu {
        id: rowMenu
        entries: delegateRow.leaves ? delegateRow.leaves.menu.entries : []
        onTriggered: (id) => delegateRow.leaves.menu.trigger(id)
    }
}
