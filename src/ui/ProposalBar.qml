import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The oldest waiting proposal of a connected AI tool, for the user to add, review or reject.
// Every text here comes from the tool and is shown as plain text.
Rectangle {
    id: root

    required property ProposalBarState bar

    readonly property color purple: "#8e44ad"
    readonly property color secondary: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.62)
    readonly property real captionSize: Math.max(9, Qt.application.font.pointSize * 0.86)
    readonly property real calloutSize: Math.max(9, Qt.application.font.pointSize * 0.95)

    implicitHeight: column.implicitHeight + 16
    radius: 10
    color: Qt.rgba(purple.r, purple.g, purple.b, 0.1)
    Accessible.role: Accessible.Grouping
    Accessible.name: bar.headline

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Image {
                Layout.alignment: Qt.AlignTop
                source: "image://symbol/sparkles/" + root.purple
                sourceSize: Qt.size(32, 32)
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 4
                spacing: 1
                Label {
                    objectName: "proposalHeadline"
                    Layout.fillWidth: true
                    text: root.bar.headline
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pointSize: root.calloutSize
                    font.weight: Font.DemiBold
                }
                Label {
                    objectName: "proposalSubline"
                    Layout.fillWidth: true
                    text: root.bar.subline
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: root.captionSize
                    color: root.secondary
                }
                Label {
                    objectName: "proposalDetail"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.bar.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pointSize: root.captionSize
                    color: root.secondary
                }
                Label {
                    objectName: "proposalNote"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.bar.noteLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font.pointSize: root.captionSize
                    color: root.secondary
                }
            }
            AbstractButton {
                objectName: "rejectProposal"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 16
                implicitHeight: 16
                focusPolicy: Qt.TabFocus
                Accessible.name: "Don't add this suggestion"
                contentItem: Image {
                    sourceSize: Qt.size(32, 32)
                    source: "image://symbol/xmark.circle.fill/" + palette.mid
                }
                onClicked: root.bar.reject()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: root.bar.expanded ? 220 : Math.min(folded.contentHeight, fontMetrics.lineSpacing * 4) + 12
            radius: 6
            color: Qt.rgba(palette.base.r, palette.base.g, palette.base.b, 0.6)
            TextEdit {
                id: folded
                objectName: "proposalText"
                visible: !root.bar.expanded
                anchors.fill: parent
                anchors.margins: 6
                text: root.bar.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: palette.text
                font.pointSize: root.calloutSize
                // At most four lines while folded.
                clip: true
                FontMetrics { id: fontMetrics; font: folded.font }
            }
            ScrollView {
                visible: root.bar.expanded
                anchors.fill: parent
                anchors.margins: 6
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                TextArea {
                    objectName: "proposalWholeText"
                    text: root.bar.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    background: null
                    padding: 0
                    font.pointSize: root.calloutSize
                }
            }
        }
        Button {
            objectName: "proposalSize"
            visible: root.bar.sizeButton.length > 0
            flat: true
            padding: 0
            text: root.bar.sizeButton
            font.pointSize: root.captionSize
            palette.buttonText: root.palette.highlight
            focusPolicy: Qt.TabFocus
            Accessible.name: text
            onClicked: root.bar.toggleExpanded()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SmallButton {
                objectName: "reviewProposal"
                visible: root.bar.isSnippet
                text: "Review in Snippets…"
                onClicked: root.bar.review()
            }
            SmallButton {
                objectName: "addProposal"
                visible: !root.bar.isSnippet
                text: "Add"
                onClicked: root.bar.add()
            }
            SmallButton {
                objectName: "addAndCopyProposal"
                visible: !root.bar.isSnippet
                text: "Add and copy"
                onClicked: root.bar.addAndCopy()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
