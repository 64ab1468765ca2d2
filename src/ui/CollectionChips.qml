import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The row of collection chips: "All", then one per collection, scrolled sideways. A collection's
// chip offers "Rename…" and "Delete collection" on a right click or the menu key.
ListView {
    id: root

    required property SearchBars bars

    orientation: ListView.Horizontal
    spacing: 6
    implicitHeight: 26
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: bars.chips
    Accessible.role: Accessible.List
    Accessible.name: "Collections"

    delegate: AbstractButton {
        id: chip
        required property var modelData
        required property int index

        height: 22
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        leftPadding: 10
        rightPadding: 10
        topPadding: 4
        bottomPadding: 4
        focusPolicy: Qt.TabFocus
        checkable: false
        Accessible.role: Accessible.Button
        Accessible.name: modelData.title
        Accessible.checkable: true
        Accessible.checked: modelData.on
        contentItem: Label {
            text: chip.modelData.title
            textFormat: Text.PlainText
            font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
            font.weight: Font.Medium
            color: chip.modelData.on ? palette.highlightedText : palette.windowText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: height / 2
            color: chip.modelData.on ? palette.highlight
                                     : Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.08)
            border.width: chip.visualFocus ? 1 : 0
            border.color: palette.highlight
        }
        onClicked: root.bars.chooseChip(index)
        Keys.onMenuPressed: if (modelData.collection) chipMenu.popup(chip, 0, chip.height)

        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: chip.modelData.collection
            onTapped: chipMenu.popup()
        }
        Menu {
            id: chipMenu
            MenuItem {
                text: "Rename…"
                onTriggered: root.bars.renameCollection(chip.modelData.title)
            }
            MenuItem {
                text: "Delete collection"
                palette.windowText: "#d70015"
                onTriggered: root.bars.deleteCollection(chip.modelData.title)
            }
        }
    }
}
