import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The quick actions of the selected row, as small buttons with their symbols; the title shows as
// the tooltip and is the button's accessible name. `menu` is a MenuModel of plain actions.
Flow {
    id: strip

    property QtObject menu: null
    property color tint: palette.windowText

    spacing: 4

    Repeater {
        model: strip.menu ? strip.menu.entries : []
        ToolButton {
            required property var modelData
            objectName: "quickAction"
            visible: modelData.type === "action"
            implicitWidth: 26
            implicitHeight: 22
            padding: 3
            text: modelData.title
            display: AbstractButton.IconOnly
            focusPolicy: Qt.NoFocus
            icon.source: "image://symbol/" + modelData.symbol + "/" + strip.tint
            icon.color: "transparent"
            icon.width: 14
            icon.height: 14
            ToolTip.visible: hovered
            ToolTip.delay: 400
            ToolTip.text: modelData.title
            Accessible.name: modelData.title
            onClicked: strip.menu.trigger(modelData.id)
        }
    }
}
