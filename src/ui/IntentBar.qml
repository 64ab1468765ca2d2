import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// How the query was understood: its filters in words with "As typed", or, during a literal
// search, "Searching the words as typed" with "Use filters".
Rectangle {
    id: root

    required property SearchBars bars

    readonly property bool understood: bars.intentForm === SearchBars.IntentForm.understood
    readonly property color accent: palette.highlight

    implicitHeight: row.implicitHeight + (understood ? 12 : 0)
    radius: 8
    color: understood ? Qt.rgba(accent.r, accent.g, accent.b, 0.12) : "transparent"
    Accessible.role: Accessible.Grouping
    Accessible.name: bars.intentText

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 6

        Image {
            visible: root.understood
            source: "image://icon/view-filter-on/" + root.accent
            sourceSize: Qt.size(14, 14)
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Accessible.ignored: true
        }
        Label {
            objectName: "intentText"
            Layout.fillWidth: true
            Layout.minimumWidth: 4
            text: root.bars.intentText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
            color: root.understood ? palette.windowText
                                   : Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.62)
        }
        Button {
            objectName: "intentButton"
            flat: true
            text: root.understood ? "As typed" : "Use filters"
            font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
            padding: 2
            palette.buttonText: root.accent
            focusPolicy: Qt.TabFocus
            ToolTip.visible: hovered && root.understood
            ToolTip.text: "Search for the words exactly as you typed them"
            Accessible.name: text
            onClicked: root.understood ? root.bars.searchAsTyped() : root.bars.useFilters()
        }
    }
}
