import QtQuick
import QtQuick.Controls
import Larkspan

// The quick actions of the selected row, as small flat buttons with their symbols and titles,
// wrapping onto as many lines as they need. `menu` is a MenuModel of plain actions.
Flow {
    id: strip

    property QtObject menu: null
    property color tint: palette.windowText

    spacing: Theme.tightSpacing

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
            leftPadding: Theme.smallSpacing
            rightPadding: Theme.smallSpacing + 1
            topPadding: Theme.textSpacing
            bottomPadding: Theme.textSpacing
            Accessible.role: Accessible.Button
            Accessible.name: text
            background: Rectangle {
                radius: height / 2
                color: Theme.faded(strip.tint, button.hovered ? 0.14 : 0.07)
            }
            contentItem: Row {
                spacing: Theme.tightSpacing
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Theme.tinyIconSize
                    height: Theme.tinyIconSize
                    sourceSize: Qt.size(width, height)
                    source: Theme.symbolUrl(button.modelData.symbol, strip.tint)
                    Accessible.ignored: true
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.text
                    textFormat: Text.PlainText
                    color: strip.tint
                    font.pointSize: Theme.caption2Size
                }
            }
            onClicked: strip.menu.trigger(modelData.id)
        }
    }
}
