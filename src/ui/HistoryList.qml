import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The history list: the window state's rows, built only as they scroll into view, with a day
// heading above a row whenever its group differs from the row before. Each row is a plain line of
// the entry's text with its age and source under it; its accessible name is the entry's spoken
// summary. A click chooses the entry, as Return does for the selected row.
ListView {
    id: list

    required property ContentView content
    property color secondaryColour: palette.windowText
    property real captionSize: 9

    model: content.historyModel
    currentIndex: content.selectedRow
    highlightFollowsCurrentItem: false
    keyNavigationEnabled: false
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    spacing: 6
    topMargin: 2
    bottomMargin: 2
    reuseItems: true
    activeFocusOnTab: false
    Accessible.role: Accessible.List
    Accessible.name: "History"

    delegate: Column {
        id: entry

        required property int index
        required property string rowText
        required property string summary
        required property string dateText
        required property string heading
        required property int number
        required property bool isSelected
        required property bool isCopied
        required property string copiedLabel
        required property string sourceApp
        required property bool pinned

        width: ListView.view.width
        spacing: 6

        Label {
            objectName: "dayHeading"
            visible: entry.heading.length > 0
            width: parent.width
            leftPadding: 4
            topPadding: entry.index > 0 ? 6 : 0
            text: entry.heading
            textFormat: Text.PlainText
            color: list.secondaryColour
            font.pointSize: list.captionSize
            font.weight: Font.DemiBold
        }

        Rectangle {
            id: rowFrame
            objectName: "row"
            width: parent.width
            implicitHeight: rowContent.implicitHeight + 12
            height: implicitHeight
            radius: 6
            color: entry.isSelected ? palette.highlight
                   : hover.hovered ? Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.06)
                   : "transparent"
            readonly property color textColour: entry.isSelected ? palette.highlightedText : palette.windowText
            readonly property color quietColour: entry.isSelected ? palette.highlightedText : list.secondaryColour

            Accessible.role: Accessible.ListItem
            Accessible.name: entry.summary
            Accessible.selected: entry.isSelected

            HoverHandler { id: hover }
            TapHandler { onTapped: list.content.chooseRow(entry.index) }

            RowLayout {
                id: rowContent
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                spacing: 8

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "rowText"
                        Layout.fillWidth: true
                        text: entry.rowText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: rowFrame.textColour
                    }
                    Label {
                        objectName: "rowDetail"
                        Layout.fillWidth: true
                        text: entry.isCopied ? entry.copiedLabel
                              : entry.sourceApp.length > 0 ? entry.dateText + " \u00b7 " + entry.sourceApp
                              : entry.dateText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: rowFrame.quietColour
                        font.pointSize: list.captionSize
                    }
                }
                Label {
                    objectName: "rowNumber"
                    visible: entry.number > 0
                    text: "Ctrl+" + entry.number
                    color: rowFrame.quietColour
                    font.pointSize: list.captionSize
                    Accessible.ignored: true
                }
            }
        }
    }
}
