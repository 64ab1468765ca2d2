import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The oldest waiting proposal of a connected AI tool, for the user to add, review or reject.
// Every text here comes from the tool and is shown as plain text.
Banner {
    id: root

    required property ProposalBarState bar

    tint: Theme.purple
    tintOpacity: 0.1
    rowAlignment: Qt.AlignTop
    symbolSource: Theme.symbolUrl("sparkles", Theme.purple)
    title: bar.headline
    titleLabel.objectName: "proposalHeadline"
    titleLabel.wrapMode: Text.NoWrap
    titleLabel.elide: Text.ElideRight
    line: bar.subline
    lineLabel.objectName: "proposalSubline"
    textSpacing: 1
    closeName: "Don't add this suggestion"
    closeButton.objectName: "rejectProposal"
    onCloseClicked: root.bar.reject()
    Accessible.name: bar.headline

    Label {
        objectName: "proposalDetail"
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.bar.detail
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font.pointSize: Theme.captionSize
        color: Theme.secondary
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
        font.pointSize: Theme.captionSize
        color: Theme.secondary
    }

    below: [
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: root.bar.expanded ? 220
                                              : Math.min(folded.contentHeight, fontMetrics.lineSpacing * 4)
                                                + 2 * Theme.smallSpacing
            radius: Theme.smallRadius
            color: Theme.faded(Theme.base, 0.6)
            TextEdit {
                id: folded
                objectName: "proposalText"
                // Read as a whole by a screen reader, like the field it looks like.
                Accessible.role: Accessible.EditableText
                Accessible.readOnly: true
                Accessible.multiLine: true
                Accessible.name: root.bar.headline
                visible: !root.bar.expanded
                anchors.fill: parent
                anchors.margins: Theme.smallSpacing
                text: root.bar.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: palette.text
                font.pointSize: Theme.calloutSize
                // At most four lines while folded.
                clip: true
                FontMetrics { id: fontMetrics; font: folded.font }
            }
            ScrollView {
                id: wholeScroller
                // Scroll bars a screen reader can reach say what they scroll.
                Binding { target: wholeScroller.ScrollBar.vertical; property: "Accessible.name"; value: qsTr("Scroll the proposal") }
                Binding { target: wholeScroller.ScrollBar.horizontal; property: "Accessible.name"; value: qsTr("Scroll the proposal sideways") }
                visible: root.bar.expanded
                anchors.fill: parent
                anchors.margins: Theme.smallSpacing
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                TextArea {
                    objectName: "proposalWholeText"
                    Accessible.name: root.bar.headline
                    text: root.bar.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    background: null
                    padding: 0
                    font.pointSize: Theme.calloutSize
                }
            }
        },
        Button {
            objectName: "proposalSize"
            visible: root.bar.sizeButton.length > 0
            flat: true
            padding: 0
            text: root.bar.sizeButton
            font.pointSize: Theme.captionSize
            palette.buttonText: Theme.tint
            focusPolicy: Qt.TabFocus
            Accessible.name: text
            onClicked: root.bar.toggleExpanded()
        },
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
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
    ]
}
