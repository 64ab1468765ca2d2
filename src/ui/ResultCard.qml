import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The result card: the title and text of a job's result (the model's output, a recognised or
// restored text, a note about a new picture) with Paste and Copy, or Copy result, and Dismiss.
// `actions` is the window's action runner; the text is shown as plain
// text, at most ten lines of it (the buttons use all of it).
Control {
    id: card

    required property ActionRunner actions
    // The purple and blue of the AI controls.
    readonly property color purple: "#9141ac"
    readonly property color blue: "#2f7de1"
    readonly property real captionSize: Math.max(9, Qt.application.font.pointSize * 0.86)
    readonly property real calloutSize: Math.max(9, Qt.application.font.pointSize * 0.95)
    readonly property int maximumLines: 10

    padding: 10
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Grouping
    Accessible.name: actions.resultTitle

    // It comes in from the bottom edge, fading in.
    opacity: 0
    transform: Translate { id: shift; y: 12 }
    Component.onCompleted: entrance.start()
    ParallelAnimation {
        id: entrance
        NumberAnimation { target: card; property: "opacity"; to: 1; duration: 160; easing.type: Easing.OutQuad }
        NumberAnimation { target: shift; property: "y"; to: 0; duration: 160; easing.type: Easing.OutQuad }
    }

    background: Rectangle {
        radius: 12
        border.width: 1
        border.color: Qt.rgba(card.purple.r, card.purple.g, card.purple.b, 0.25)
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: Qt.rgba(card.purple.r, card.purple.g, card.purple.b, 0.14) }
            GradientStop { position: 1; color: Qt.rgba(card.blue.r, card.blue.g, card.blue.b, 0.10) }
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            spacing: 5
            Image {
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
                sourceSize: Qt.size(24, 24)
                source: "image://symbol/sparkles/" + card.purple
                Accessible.ignored: true
            }
            Label {
                objectName: "resultTitle"
                Layout.fillWidth: true
                text: card.actions.resultTitle
                textFormat: Text.PlainText
                color: card.purple
                font.pointSize: card.captionSize
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }

        // Selectable, at most ten lines tall.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.min(resultText.contentHeight, metrics.lineSpacing * card.maximumLines)
            clip: true
            FontMetrics {
                id: metrics
                font: resultText.font
            }
            TextEdit {
                id: resultText
                objectName: "resultText"
                width: parent.width
                text: card.actions.resultText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnPress: true
                wrapMode: TextEdit.Wrap
                color: card.palette.windowText
                selectionColor: card.palette.highlight
                selectedTextColor: card.palette.highlightedText
                font.pointSize: card.calloutSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RowLayout {
            spacing: 6
            SmallButton {
                objectName: "pasteResult"
                visible: card.actions.resultPasteable
                text: "Paste"
                highlighted: true
                icon.source: "image://symbol/arrow.down.doc/" + card.palette.highlightedText
                onClicked: card.actions.pasteResult()
            }
            SmallButton {
                objectName: "copyResult"
                text: card.actions.resultPasteable ? "Copy" : "Copy result"
                highlighted: !card.actions.resultPasteable
                icon.source: "image://symbol/doc.on.doc/"
                             + (highlighted ? card.palette.highlightedText : card.palette.buttonText)
                onClicked: card.actions.copyResult()
            }
            SmallButton {
                objectName: "dismissResult"
                text: "Dismiss"
                onClicked: card.actions.dismissResult()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
