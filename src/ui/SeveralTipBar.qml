import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The tip after three quick pastes: the paste stack and the basket. `basket` is the window's
// combine basket, which holds the tip; "Show me" opens the shortcut help.
Rectangle {
    id: root

    required property WindowBasket basket

    implicitWidth: 332
    implicitHeight: layout.implicitHeight + 16
    radius: 10
    color: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.06)

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Image {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            sourceSize: Qt.size(28, 28)
            source: "image://symbol/square.stack.3d.up/#0fa3b1"
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            Label {
                text: qsTr("Pasting several things?")
                font.weight: Font.Medium
            }
            Label {
                objectName: "tipText"
                Layout.fillWidth: true
                text: root.basket.severalTipText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                opacity: 0.7
                font.pointSize: Qt.application.font.pointSize * 0.88
            }
        }
        SmallButton {
            objectName: "showMe"
            Layout.alignment: Qt.AlignTop
            text: qsTr("Show me")
            onClicked: root.basket.severalTipShowMe()
        }
        AbstractButton {
            objectName: "closeTip"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 16
            implicitHeight: 16
            Accessible.name: qsTr("Close")
            contentItem: Image {
                sourceSize: Qt.size(32, 32)
                source: "image://symbol/xmark.circle.fill/" + palette.mid
            }
            onClicked: root.basket.severalTipClose()
        }
    }
}
