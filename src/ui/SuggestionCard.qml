import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The entries the application in front usually gets, over the list: one click or Alt+number
// pastes one.
Rectangle {
    id: root

    required property PasteSuggestions suggestions

    readonly property color accent: palette.highlight

    implicitHeight: column.implicitHeight + 12
    radius: 10
    color: Qt.rgba(accent.r, accent.g, accent.b, 0.1)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 6
        spacing: 2

        Label {
            objectName: "suggestionHeading"
            Layout.leftMargin: 4
            text: root.suggestions.heading
            textFormat: Text.PlainText
            font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
            font.weight: Font.DemiBold
            color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.62)
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: root.suggestions.rows
            ItemDelegate {
                id: rowButton
                required property var modelData
                required property int index
                Layout.fillWidth: true
                leftPadding: 8
                rightPadding: 8
                topPadding: 5
                bottomPadding: 5
                focusPolicy: Qt.TabFocus
                Accessible.name: modelData.accessibleName
                Accessible.description: modelData.accessibleHint
                onClicked: root.suggestions.chooseSuggestion(index)
                background: Rectangle {
                    radius: 6
                    color: rowButton.down || rowButton.hovered || rowButton.visualFocus
                           ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.14) : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 8
                    Image {
                        source: "image://symbol/sparkles/" + root.accent
                        sourceSize: Qt.size(24, 24)
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        Accessible.ignored: true
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 4
                        text: rowButton.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        text: rowButton.modelData.keyHint
                        font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
                        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.38)
                    }
                }
            }
        }
    }
}
