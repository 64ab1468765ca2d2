import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The combine bar, while entries are ticked: how many, the separator, Compare (two ticked),
// Paste (two or more), the bulk menu and the clear button. `basket` is the window's combine basket.
Rectangle {
    id: root

    required property WindowBasket basket

    implicitWidth: 332
    implicitHeight: layout.implicitHeight + 16
    radius: 10
    color: Qt.rgba(0.188, 0.667, 0.722, 0.12)

    // Two lines: the popover is too narrow for the count, the separator and four controls in one.
    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Image {
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                sourceSize: Qt.size(28, 28)
                source: "image://symbol/square.stack.3d.down.right/#0fa3b1"
                Accessible.ignored: true
            }
            Label {
                objectName: "basketText"
                text: root.basket.text
                font.weight: Font.Medium
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AbstractButton {
                id: more
                objectName: "bulkMenuButton"
                implicitWidth: 18
                implicitHeight: 18
                Accessible.name: qsTr("More actions for the ticked entries")
                contentItem: Image {
                    sourceSize: Qt.size(36, 36)
                    source: "image://symbol/ellipsis.circle/" + palette.text
                }
                onClicked: {
                    root.basket.buildMenu()
                    bulkMenu.popup(more, 0, more.height)
                }
                RowMenu {
                    id: bulkMenu
                    entries: root.basket.menu.entries
                    onTriggered: (id) => root.basket.menu.trigger(id)
                }
            }
            AbstractButton {
                objectName: "clearBasket"
                implicitWidth: 16
                implicitHeight: 16
                Accessible.name: qsTr("Clear combine selection")
                contentItem: Image {
                    sourceSize: Qt.size(32, 32)
                    source: "image://symbol/xmark.circle.fill/" + palette.mid
                }
                onClicked: root.basket.clear()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ComboBox {
                objectName: "joiner"
                model: root.basket.joinerTitles
                currentIndex: root.basket.joinerIndex
                onActivated: (index) => root.basket.joinerIndex = index
                font.pointSize: Qt.application.font.pointSize * 0.9
                Layout.preferredWidth: 120
                Accessible.name: qsTr("Separator")
            }
            Item { Layout.fillWidth: true }
            SmallButton {
                objectName: "compareButton"
                visible: root.basket.canCompare
                text: qsTr("Compare")
                onClicked: root.basket.compare()
            }
            SmallButton {
                objectName: "pasteButton"
                text: qsTr("Paste")
                highlighted: true
                enabled: root.basket.canPaste
                onClicked: root.basket.combine()
            }
        }
    }
}
