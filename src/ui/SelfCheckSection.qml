import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The self-check in its section box: which app is in front and how Larkspan treats it, a trial of
// Safe Paste and the paste guard on a typed text, and the apps looked for by name. Everything it
// shows comes from the self-check's state.
ColumnLayout {
    id: root

    required property SelfCheckView check
    required property var popover

    signal reveal(Item item)

    readonly property var tints: ({ teal: "#30b0c7", indigo: "#5e5ce6" })
    readonly property bool hasWarnings: check.warningLines.length > 0
                                        && check.warningLines[0].startsWith("Paste Guard: ")

    spacing: 0

    Connections {
        target: root.check
        function onActivateWanted() {
            const w = root.Window.window
            if (w)
                w.requestActivate()
        }
    }

    // Inline components see none of this file's ids: the popover comes in as a property.
    component Tile: Rectangle {
        required property var popover
        required property string iconName
        required property color tint
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        Layout.alignment: Qt.AlignVCenter
        radius: 6
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(tint, 1.15) }
            GradientStop { position: 1; color: tint }
        }
        Image {
            anchors.centerIn: parent
            source: parent.popover.iconUrl(parent.iconName, "white")
            sourceSize: Qt.size(14, 14)
            Accessible.ignored: true
        }
    }

    component RowText: ColumnLayout {
        required property var popover
        required property string title
        required property string subtitle
        Layout.fillWidth: true
        spacing: 1
        Label {
            Layout.fillWidth: true
            text: parent.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: parent.popover.calloutSize
        }
        Label {
            Layout.fillWidth: true
            text: parent.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: parent.popover.secondaryColour
            font.pointSize: parent.popover.captionSize
        }
    }

    // Which app am I pasting into?
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 10
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 10
        Tile { popover: root.popover; iconName: "find-location"; tint: root.tints.teal }
        RowText { popover: root.popover; title: "Which app am I pasting into?"; subtitle: root.check.identifySubtitle }
        Button {
            objectName: "selfCheckIdentify"
            text: root.check.identifyButton
            enabled: !root.check.listening
            font.pointSize: root.popover.captionSize
            Accessible.name: "Identify the app in front"
            onClicked: root.check.identify()
            onActiveFocusChanged: if (activeFocus) root.reveal(this)
        }
    }

    ColumnLayout {
        objectName: "selfCheckReport"
        visible: root.check.hasReport
        Layout.fillWidth: true
        Layout.margins: 10
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: root.check.reportName
                textFormat: Text.PlainText
                font.pointSize: root.popover.calloutSize
                font.weight: Font.DemiBold
            }
            TextEdit {
                Layout.fillWidth: true
                text: root.check.reportBundleID
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: root.popover.secondaryColour
                font.family: "monospace"
                font.pointSize: root.popover.captionSize
                Accessible.name: "Identity: " + text
            }
            Button {
                text: "Copy ID"
                font.pointSize: root.popover.captionSize
                Accessible.name: "Copy ID"
                onClicked: root.check.copyID()
                onActiveFocusChanged: if (activeFocus) root.reveal(this)
            }
        }
        Repeater {
            model: root.check.reportLines
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: "• " + modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: root.popover.secondaryColour
                font.pointSize: root.popover.captionSize
            }
        }
    }

    // Try some text.
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 10
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 10
        Tile { popover: root.popover; iconName: "document-edit"; tint: root.tints.indigo }
        RowText {
            popover: root.popover
            title: "Try some text"
            subtitle: "See what Safe Paste would mask and what Paste Guard would say. Nothing you type here is saved."
        }
        ComboBox {
            objectName: "selfCheckDestination"
            model: root.check.destinationNames
            currentIndex: root.check.destinationIndex
            font.pointSize: root.popover.captionSize
            implicitContentWidthPolicy: ComboBox.WidestText
            Layout.maximumWidth: 130
            Accessible.name: "Where the text goes"
            onActivated: (index) => {
                root.check.chooseDestination(index)
                currentIndex = Qt.binding(() => root.check.destinationIndex)
            }
            onActiveFocusChanged: if (activeFocus) root.reveal(this)
        }
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.preferredHeight: 70
        TextArea {
            id: sample
            objectName: "selfCheckSample"
            text: root.check.sample
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pointSize: root.popover.calloutSize
            placeholderText: "Type or paste some text"
            Accessible.name: "Text to try"
            // Tab moves on to the next control; the text itself never holds one typed here.
            Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(); event.accepted = true }
            Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(); event.accepted = true }
            onTextChanged: if (text !== root.check.sample) root.check.sample = text
            onActiveFocusChanged: if (activeFocus) root.reveal(this)
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.width: 1
                border.color: root.popover.tertiaryColour
            }
        }
    }

    ColumnLayout {
        objectName: "selfCheckResult"
        visible: root.check.hasResult
        Layout.fillWidth: true
        Layout.margins: 10
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: root.check.resultHeadline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: root.popover.captionSize
            font.weight: Font.DemiBold
        }
        TextEdit {
            Layout.fillWidth: true
            visible: root.check.maskedText.length > 0
            text: root.check.maskedText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: root.popover.secondaryColour
            font.family: "monospace"
            font.pointSize: root.popover.captionSize
        }
        Repeater {
            model: root.check.warningLines
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: root.hasWarnings ? root.popover.orange : root.popover.secondaryColour
                font.pointSize: root.popover.captionSize
            }
        }
    }

    // Apps Larkspan looks for by name.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 10
        spacing: 4
        ToolButton {
            id: disclosure
            objectName: "selfCheckAppsDisclosure"
            property bool open: false
            flat: true
            leftPadding: 2
            text: (open ? "▾ " : "▸ ") + "Apps Larkspan looks for by name"
            onClicked: open = !open
            font.pointSize: root.popover.captionSize
            Accessible.name: "Apps Larkspan looks for by name"
            onActiveFocusChanged: if (activeFocus) root.reveal(this)
        }
        Repeater {
            model: disclosure.open ? root.check.apps : []
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 6
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: modelData.name
                        textFormat: Text.PlainText
                        font.pointSize: root.popover.captionSize
                    }
                    Label {
                        text: modelData.kind
                        textFormat: Text.PlainText
                        color: root.popover.secondaryColour
                        font.pointSize: root.popover.captionSize * 0.92
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        text: modelData.installed ? "installed" : "not installed"
                        color: root.popover.secondaryColour
                        font.pointSize: root.popover.captionSize * 0.92
                    }
                }
                TextEdit {
                    Layout.fillWidth: true
                    text: modelData.bundleID
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: root.popover.tertiaryColour
                    font.family: "monospace"
                    font.pointSize: root.popover.captionSize * 0.92
                }
            }
        }
    }
}
