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
    spacing: Theme.smallSpacing
    implicitHeight: Theme.scaled(26)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: bars.chips
    Accessible.role: Accessible.List
    Accessible.name: "Collections"

    delegate: AbstractButton {
        id: chip
        required property var modelData
        required property int index

        height: Theme.scaled(22)
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        leftPadding: Theme.largeSpacing
        rightPadding: Theme.largeSpacing
        topPadding: Theme.tightSpacing
        bottomPadding: Theme.tightSpacing
        focusPolicy: Qt.TabFocus
        checkable: false
        Accessible.role: Accessible.Button
        Accessible.name: modelData.title
        Accessible.checkable: true
        Accessible.checked: modelData.on
        contentItem: Label {
            text: chip.modelData.title
            textFormat: Text.PlainText
            font.pointSize: Theme.captionSize
            font.weight: Font.Medium
            color: chip.modelData.on ? Theme.tintText : Theme.text
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: height / 2
            color: chip.modelData.on ? Theme.tint : Theme.faded(Theme.text, 0.08)
            border.width: chip.visualFocus ? 1 : 0
            border.color: Theme.tint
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
                palette.windowText: Theme.red
                onTriggered: root.bars.deleteCollection(chip.modelData.title)
            }
        }
    }
}
