import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The offer to keep a text pasted again and again as a snippet.
Rectangle {
    id: root

    required property PasteSuggestions suggestions

    readonly property color accent: palette.highlight

    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: Qt.rgba(accent.r, accent.g, accent.b, 0.12)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Save this as a snippet?"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Image {
            source: "image://icon/list-add/" + root.accent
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
                text: "Save this as a snippet?"
                font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.95)
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "offerLine"
                Layout.fillWidth: true
                text: root.suggestions.offerLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
                color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.62)
            }
        }
        SmallButton {
            objectName: "saveOffer"
            text: "Save…"
            onClicked: root.suggestions.saveOffer()
        }
        AbstractButton {
            objectName: "notNow"
            implicitWidth: 16
            implicitHeight: 16
            focusPolicy: Qt.TabFocus
            Accessible.name: "Not now"
            contentItem: Image {
                sourceSize: Qt.size(32, 32)
                source: "image://symbol/xmark.circle.fill/" + palette.mid
            }
            onClicked: root.suggestions.notNow()
        }
    }
}
