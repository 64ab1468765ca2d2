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

    // A settings row's coloured tile, and its title over its explanation.
    component Tile: Rectangle {
        required property string iconName
        required property color tint
        Layout.preferredWidth: Theme.tileSize
        Layout.preferredHeight: Theme.tileSize
        Layout.alignment: Qt.AlignVCenter
        radius: Theme.smallRadius
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(tint, 1.15) }
            GradientStop { position: 1; color: tint }
        }
        Image {
            anchors.centerIn: parent
            source: Theme.iconUrl(parent.iconName, Theme.tileSymbol)
            sourceSize: Qt.size(Theme.stripIconSize, Theme.stripIconSize)
            Accessible.ignored: true
        }
    }

    component RowText: ColumnLayout {
        required property string title
        required property string subtitle
        Layout.fillWidth: true
        spacing: 1
        Label {
            Layout.fillWidth: true
            text: parent.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Theme.calloutSize
        }
        Label {
            Layout.fillWidth: true
            text: parent.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondary
            font.pointSize: Theme.captionSize
        }
    }

    // Which app am I pasting into?
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: Theme.largeSpacing
        Layout.topMargin: Theme.spacing
        Layout.bottomMargin: Theme.spacing
        spacing: Theme.largeSpacing
        Tile { iconName: "find-location"; tint: Theme.tileTint("teal") }
        RowText { title: "Which app am I pasting into?"; subtitle: root.check.identifySubtitle }
        Button {
            objectName: "selfCheckIdentify"
            text: root.check.identifyButton
            enabled: !root.check.listening
            font.pointSize: Theme.captionSize
            Accessible.name: "Identify the app in front"
            onClicked: root.check.identify()
        }
    }

    ColumnLayout {
        objectName: "selfCheckReport"
        visible: root.check.hasReport
        Layout.fillWidth: true
        Layout.margins: Theme.largeSpacing
        spacing: Theme.tightSpacing
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: root.check.reportName
                textFormat: Text.PlainText
                font.pointSize: Theme.calloutSize
                font.weight: Font.DemiBold
            }
            TextEdit {
                Layout.fillWidth: true
                text: root.check.reportBundleID
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.secondary
                font.family: "monospace"
                font.pointSize: Theme.captionSize
                Accessible.name: "Identity: " + text
            }
            Button {
                text: "Copy ID"
                font.pointSize: Theme.captionSize
                Accessible.name: "Copy ID"
                onClicked: root.check.copyID()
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
                color: Theme.secondary
                font.pointSize: Theme.captionSize
            }
        }
    }

    // Try some text.
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: Theme.largeSpacing
        Layout.topMargin: Theme.spacing
        Layout.bottomMargin: Theme.spacing
        spacing: Theme.largeSpacing
        Tile { iconName: "document-edit"; tint: Theme.tileTint("indigo") }
        RowText {
            title: "Try some text"
            subtitle: "See what Safe Paste would mask and what Paste Guard would say. Nothing you type here is saved."
        }
        ChoiceBox {
            id: destinationBox
            objectName: "selfCheckDestination"
            model: root.check.destinationNames
            currentIndex: root.check.destinationIndex
            font.pointSize: Theme.captionSize
            implicitContentWidthPolicy: ComboBox.WidestText
            Layout.maximumWidth: Theme.controlWidth
            Accessible.name: "Where the text goes"
            // The text field the style puts inside the drop-down carries the drop-down's name.
            Binding { target: destinationBox.contentItem; property: "Accessible.name"; value: destinationBox.Accessible.name }
            onActivated: (index) => {
                root.check.chooseDestination(index)
                currentIndex = Qt.binding(() => root.check.destinationIndex)
            }
        }
    }

    TextScroller {
        id: tryScroller
        // Scroll bars a screen reader can reach say what they scroll.
        Binding { target: tryScroller.ScrollBar.vertical; property: "Accessible.name"; value: qsTr("Scroll the text to try") }
        Binding { target: tryScroller.ScrollBar.horizontal; property: "Accessible.name"; value: qsTr("Scroll the text to try sideways") }
        Layout.fillWidth: true
        Layout.leftMargin: Theme.largeSpacing
        Layout.rightMargin: Theme.largeSpacing
        Layout.preferredHeight: 70
        TextArea {
            id: sample
            objectName: "selfCheckSample"
            text: root.check.sample
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pointSize: Theme.calloutSize
            placeholderText: "Type or paste some text"
            Accessible.name: "Text to try"
            // Tab moves on to the next control; the text itself never holds one typed here.
            Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(); event.accepted = true }
            Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(); event.accepted = true }
            onTextChanged: if (text !== root.check.sample) root.check.sample = text
            background: Rectangle {
                radius: Theme.smallRadius
                color: "transparent"
                border.width: 1
                border.color: Theme.tertiary
            }
        }
    }

    ColumnLayout {
        objectName: "selfCheckResult"
        visible: root.check.hasResult
        Layout.fillWidth: true
        Layout.margins: Theme.largeSpacing
        spacing: Theme.tightSpacing
        Label {
            Layout.fillWidth: true
            text: root.check.resultHeadline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Theme.captionSize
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
            color: Theme.secondary
            font.family: "monospace"
            font.pointSize: Theme.captionSize
        }
        Repeater {
            model: root.check.warningLines
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: root.hasWarnings ? Theme.orange : Theme.secondary
                font.pointSize: Theme.captionSize
            }
        }
    }

    // Apps Larkspan looks for by name.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: Theme.largeSpacing
        spacing: Theme.tightSpacing
        ToolButton {
            id: disclosure
            objectName: "selfCheckAppsDisclosure"
            // Whether the list shows; a screen reader hears it as expanded or collapsed, since the
            // triangle is left out of the name (ButtonAccessible).
            property bool expanded: false
            flat: true
            leftPadding: 2
            text: (expanded ? "▾ " : "▸ ") + "Apps Larkspan looks for by name"
            onClicked: expanded = !expanded
            font.pointSize: Theme.captionSize
            Accessible.name: "Apps Larkspan looks for by name"
        }
        Repeater {
            model: disclosure.expanded ? root.check.apps : []
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: Theme.smallSpacing
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: modelData.name
                        textFormat: Text.PlainText
                        font.pointSize: Theme.captionSize
                    }
                    Label {
                        text: modelData.kind
                        textFormat: Text.PlainText
                        color: Theme.secondary
                        font.pointSize: Theme.smallCaptionSize
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        text: modelData.installed ? "installed" : "not installed"
                        color: Theme.secondary
                        font.pointSize: Theme.smallCaptionSize
                    }
                }
                TextEdit {
                    Layout.fillWidth: true
                    text: modelData.bundleID
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.tertiary
                    font.family: "monospace"
                    font.pointSize: Theme.smallCaptionSize
                }
            }
        }
    }
}
