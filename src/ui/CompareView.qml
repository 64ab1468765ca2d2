import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// Two entries' texts merged, removals red and struck through, additions green and underlined,
// with the summary, Swap, Back and "Copy second". `compare` is the view's state (CompareView).
ShrinkingPane {
    id: root

    required property QtObject compare

    spacing: Theme.spacing
    implicitWidth: Theme.contentWidth
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Compare")

    RowLayout {
        Layout.fillWidth: true
        Image {
            Layout.preferredWidth: Theme.smallIconSize
            Layout.preferredHeight: Theme.smallIconSize
            sourceSize: Qt.size(Theme.smallIconSize, Theme.smallIconSize)
            source: Theme.symbolUrl("arrow.left.arrow.right", palette.text)
            opacity: 0.7
        }
        Label {
            text: qsTr("Compare")
            font.weight: Font.DemiBold
            font.pointSize: Theme.footnoteSize
            opacity: 0.7
            Layout.fillWidth: true
        }
        SmallButton {
            objectName: "swapButton"
            text: qsTr("Swap")
            flat: true
            padding: Theme.tightSpacing
            Accessible.name: text
            onClicked: root.compare.swap()
        }
        SmallButton {
            objectName: "backButton"
            text: qsTr("Back")
            flat: true
            padding: Theme.tightSpacing
            Accessible.name: text
            onClicked: root.compare.close()
        }
    }

    Label {
        objectName: "summary"
        Layout.fillWidth: true
        text: root.compare.busy ? qsTr("Comparing…") : root.compare.summary
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        opacity: 0.7
        font.pointSize: Theme.footnoteSize
    }

    // What Page Up and Page Down scroll while the view shows.
    readonly property Flickable scrolledByKeys: scroller.contentItem

    Rectangle {
        objectName: "differenceBox"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: root.boxLeastHeight
        Layout.maximumHeight: Theme.paneHeight
        radius: Theme.cardRadius
        color: Theme.faded(palette.text, 0.06)

        BusySpinner {
            anchors.centerIn: parent
            busy: root.compare.busy
        }
        ScrollView {
            id: scroller
            // Scroll bars a screen reader can reach say what they scroll.
            Binding { target: scroller.ScrollBar.vertical; property: "Accessible.name"; value: qsTr("Scroll the difference") }
            Binding { target: scroller.ScrollBar.horizontal; property: "Accessible.name"; value: qsTr("Scroll the difference sideways") }
            anchors.fill: parent
            contentWidth: availableWidth
            clip: true
            visible: !root.compare.busy
            // Rich text made by the program itself from the entries (every character escaped);
            // entries never reach a rich-text element any other way.
            TextEdit {
                objectName: "difference"
                // Read as a whole by a screen reader, like the field it looks like.
                Accessible.role: Accessible.EditableText
                Accessible.readOnly: true
                Accessible.multiLine: true
                width: scroller.availableWidth
                padding: Theme.largeSpacing
                text: root.compare.differenceHtml
                textFormat: TextEdit.RichText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: palette.text
                selectionColor: palette.highlight
                selectedTextColor: palette.highlightedText
                font.family: "monospace"
                Accessible.name: qsTr("Difference")
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        SmallButton {
            objectName: "copySecondButton"
            text: qsTr("Copy second")
            prominent: true
            Accessible.name: text
            onClicked: root.compare.copySecond()
        }
        Label {
            text: qsTr("Order: first → second")
            opacity: 0.7
            font.pointSize: Theme.footnoteSize
        }
        Item { Layout.fillWidth: true }
    }
}
