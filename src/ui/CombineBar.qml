import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The combine bar, while entries are ticked: how many, the separator, Compare (two ticked),
// Paste (two or more), the bulk menu and the clear button. `basket` is the window's combine basket.
// Two lines: the popover is too narrow for the count, the separator and four controls in one.
Banner {
    id: root

    required property WindowBasket basket

    tint: Theme.teal
    tintOpacity: 0.12
    symbolSource: Theme.symbolUrl("square.stack.3d.down.right", Theme.teal)
    symbolSize: Theme.stripIconSize
    title: root.basket.text
    titleSize: Theme.bodySize
    titleWeight: Font.Medium
    titleLabel.objectName: "basketText"
    titleLabel.wrapMode: Text.NoWrap
    titleLabel.elide: Text.ElideRight
    closeName: qsTr("Clear combine selection")
    closeButton.objectName: "clearBasket"
    onCloseClicked: root.basket.clear()

    trailing: AbstractButton {
        id: more
        objectName: "bulkMenuButton"
        // A click leaves the keys where they were (the search field), so typing goes on after the
        // menu closes; Tab still reaches the button.
        focusPolicy: Qt.TabFocus
        implicitWidth: Theme.iconSize + 2
        implicitHeight: Theme.iconSize + 2
        Accessible.name: qsTr("More actions for the ticked entries")
        contentItem: Image {
            sourceSize: Qt.size(more.implicitWidth, more.implicitHeight)
            source: Theme.symbolUrl("ellipsis.circle", palette.text)
        }
        onClicked: {
            root.basket.buildMenu()
            root.basket.menu.popup(more.mapToGlobal(0, more.height), more.Window.window)
        }
    }

    below: RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing
        ChoiceBox {
            id: joinerBox
            objectName: "joiner"
            model: root.basket.joinerTitles
            currentIndex: root.basket.joinerIndex
            onActivated: (index) => root.basket.joinerIndex = index
            font.pointSize: Theme.controlSize
            Layout.preferredWidth: 120
            Accessible.name: qsTr("Separator")
            // The text field the style puts inside the drop-down carries the drop-down's name.
            Binding { target: joinerBox.contentItem; property: "Accessible.name"; value: joinerBox.Accessible.name }
        }
        Item { Layout.fillWidth: true }
        // A click on Compare or Paste leaves the keys where they were (the search field): the
        // comparison's Back gives them back there, and typing goes on. Tab still reaches both.
        SmallButton {
            objectName: "compareButton"
            focusPolicy: Qt.TabFocus
            visible: root.basket.canCompare
            text: qsTr("Compare")
            onClicked: root.basket.compare()
        }
        SmallButton {
            objectName: "pasteButton"
            focusPolicy: Qt.TabFocus
            text: qsTr("Paste")
            prominent: true
            enabled: root.basket.canPaste
            onClicked: root.basket.combine()
        }
    }
}
