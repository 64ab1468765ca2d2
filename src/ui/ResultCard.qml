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
    readonly property int maximumLines: 10

    padding: Theme.largeSpacing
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
        radius: Theme.sectionRadius
        border.width: 1
        border.color: Theme.faded(Theme.purple, 0.25)
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: Theme.faded(Theme.purple, 0.14) }
            GradientStop { position: 1; color: Theme.faded(Theme.blue, 0.10) }
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacing

        RowLayout {
            spacing: 5
            Image {
                Layout.preferredWidth: Theme.smallIconSize
                Layout.preferredHeight: Theme.smallIconSize
                sourceSize: Qt.size(Theme.smallIconSize, Theme.smallIconSize)
                source: Theme.symbolUrl("sparkles", Theme.purple)
                Accessible.ignored: true
            }
            Label {
                objectName: "resultTitle"
                Layout.fillWidth: true
                text: card.actions.resultTitle
                textFormat: Text.PlainText
                color: Theme.purple
                font.pointSize: Theme.captionSize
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
                font.pointSize: Theme.calloutSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RowLayout {
            spacing: Theme.smallSpacing
            SmallButton {
                objectName: "pasteResult"
                visible: card.actions.resultPasteable
                text: "Paste"
                prominent: true
                icon.source: Theme.symbolUrl("arrow.down.doc", palette.buttonText)
                onClicked: card.actions.pasteResult()
            }
            SmallButton {
                objectName: "copyResult"
                text: card.actions.resultPasteable ? "Copy" : "Copy result"
                prominent: !card.actions.resultPasteable
                icon.source: Theme.symbolUrl("doc.on.doc", palette.buttonText)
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
