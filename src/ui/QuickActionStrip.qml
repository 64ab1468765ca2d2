import QtQuick
import QtQuick.Controls

// The quick actions of the selected row, as small flat buttons with their symbols and titles,
// wrapping onto as many lines as they need. `menu` is a MenuModel of plain actions.
Flow {
    id: strip

    property QtObject menu: null
    property color tint: palette.windowText

    spacing: 4

    Repeater {
        model: strip.menu ? strip.menu.entries : []
        AbstractButton {
            id: button
            required property var modelData
            objectName: "quickAction"
            visible: modelData.type === "action"
            text: modelData.title
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            leftPadding: 6
            rightPadding: 7
            topPadding: 2
            bottomPadding: 2
            Accessible.role: Accessible.Button
            Accessible.name: text
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(strip.tint.r, strip.tint.g, strip.tint.b, button.hovered ? 0.14 : 0.07)
            }
            contentItem: Row {
                spacing: 4
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 11
                    height: 11
                    sourceSize: Qt.size(22, 22)
                    source: "image://symbol/" + button.modelData.symbol + "/" + strip.tint
                    Accessible.ignored: true
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.text
                    textFormat: Text.PlainText
                    color: strip.tint
                    font.pointSize: Qt.application.font.pointSize * 0.82
                }
            }
            onClicked: strip.menu.trigger(modelData.id)
        }
    }
}
