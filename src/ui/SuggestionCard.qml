import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The entries the application in front usually gets, over the list: one click or Alt+number
// pastes one.
Rectangle {
    id: root

    required property PasteSuggestions suggestions

    readonly property color accent: Theme.tint

    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    radius: Theme.cardRadius
    color: Theme.faded(accent, 0.1)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.smallSpacing
        spacing: Theme.textSpacing

        Label {
            objectName: "suggestionHeading"
            Layout.leftMargin: Theme.tightSpacing
            text: root.suggestions.heading
            textFormat: Text.PlainText
            font.pointSize: Theme.captionSize
            font.weight: Font.DemiBold
            color: Theme.secondary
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
                leftPadding: Theme.spacing
                rightPadding: Theme.spacing
                topPadding: 5
                bottomPadding: 5
                focusPolicy: Qt.TabFocus
                Accessible.name: modelData.accessibleName
                Accessible.description: modelData.accessibleHint
                onClicked: root.suggestions.chooseSuggestion(index)
                background: Rectangle {
                    radius: Theme.smallRadius
                    color: rowButton.down || rowButton.hovered || rowButton.visualFocus
                           ? Theme.faded(root.accent, 0.14) : "transparent"
                }
                contentItem: RowLayout {
                    spacing: Theme.spacing
                    Image {
                        source: Theme.symbolUrl("sparkles", root.accent)
                        sourceSize: Qt.size(Theme.smallIconSize, Theme.smallIconSize)
                        Layout.preferredWidth: Theme.smallIconSize
                        Layout.preferredHeight: Theme.smallIconSize
                        Accessible.ignored: true
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.minimumWidth: Theme.tightSpacing
                        text: rowButton.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        text: rowButton.modelData.keyHint
                        font.pointSize: Theme.captionSize
                        color: Theme.tertiary
                    }
                }
            }
        }
    }
}
