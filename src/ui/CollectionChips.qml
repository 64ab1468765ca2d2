import QtQuick
import QtQuick.Controls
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

    // Puts the keys on the chip titled `title` (the first chip when there is none such), brought
    // into sight; false when the row has no chip.
    function takeFocus(title) {
        forceLayout()
        let index = 0
        for (let i = 0; i < bars.chips.length; ++i) {
            if (bars.chips[i].title === title) {
                index = i
                break
            }
        }
        positionViewAtIndex(index, ListView.Contain)
        const chip = itemAtIndex(index)
        if (!chip)
            return false
        chip.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    // One chip of the row is on, as of a group of radio buttons: a screen reader hears which.
    delegate: RadioButton {
        id: chip
        objectName: "collectionChip"
        required property var modelData
        required property int index

        height: Theme.scaled(22)
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        leftPadding: Theme.largeSpacing
        rightPadding: Theme.largeSpacing
        topPadding: Theme.tightSpacing
        bottomPadding: Theme.tightSpacing
        focusPolicy: Qt.TabFocus
        checked: modelData.on
        // The row draws its own chips: no radio mark.
        indicator: null
        spacing: 0
        Accessible.name: modelData.title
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
        }
        // The row's chips are made anew for the choice, and the list hands the keys to its first
        // (All): a chip chosen by keyboard keeps them, so a second Return does not undo the choice.
        // (Everything is read before the choice, which ends this chip's context.)
        onClicked: {
            const row = root
            const title = modelData.title
            const hadKeys = activeFocus
            row.bars.chooseChip(index)
            if (hadKeys)
                row.takeFocus(title)
        }
        // The chip's menu is the desktop's popup menu: at the pointer for a right click, under the
        // chip for the menu key or Shift+F10.
        function openMenu(x, y) {
            if (root.bars.buildChipMenu(index))
                root.bars.menu.popup(chip.mapToGlobal(x, y), chip.Window.window)
        }
        // Return and Enter choose the chip, as Space does (a radio button elsewhere leaves them to the
        // form it stands in; the row is no form).
        Keys.onReturnPressed: chip.clicked()
        Keys.onEnterPressed: chip.clicked()
        Keys.onMenuPressed: openMenu(0, height)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                openMenu(0, height)
                event.accepted = true
            }
        }
        // Only the right button: a left press goes on to the chip.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            enabled: chip.modelData.collection
            onClicked: (mouse) => chip.openMenu(mouse.x, mouse.y)
        }
    }
}
