import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// After a deletion or a clear: what happened, "Undo" (Ctrl+Z) and a dismiss button.
Rectangle {
    id: root

    required property PasteSuggestions suggestions

    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.07)
    Accessible.role: Accessible.Grouping
    Accessible.name: suggestions.undoTitle

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Image {
            source: "image://icon/edit-undo/" + Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                        palette.windowText.b, 0.62)
            sourceSize: Qt.size(16, 16)
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 4
            spacing: 1
            Label {
                objectName: "undoTitle"
                Layout.fillWidth: true
                text: root.suggestions.undoTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.95)
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "undoLost"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.suggestions.undoLostLine
                wrapMode: Text.Wrap
                font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
                color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.62)
            }
        }
        SmallButton {
            objectName: "undoButton"
            text: "Undo"
            ToolTip.visible: hovered
            ToolTip.text: "Ctrl+Z"
            onClicked: root.suggestions.undo()
        }
        AbstractButton {
            objectName: "dismissUndo"
            implicitWidth: 16
            implicitHeight: 16
            focusPolicy: Qt.TabFocus
            Accessible.name: "Dismiss undo"
            contentItem: Image {
                sourceSize: Qt.size(32, 32)
                source: "image://symbol/xmark.circle.fill/" + palette.mid
            }
            onClicked: root.suggestions.dismissUndo()
        }
    }
}
