import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The five-step welcome in the popover, shown until it is skipped or finished: step dots and Skip,
// the step's content, and Back and Next (Get started on the last step). Steps, texts and actions
// come from the flow; a new flow starts at the greeting.
ColumnLayout {
    id: root

    required property SettingsServices services

    spacing: Theme.padding
    // How much the step's area grows past its least height where the screen has room.
    readonly property int stretch: stepArea.natural - stepArea.least

    WelcomeFlow {
        id: flow
        services: root.services
    }

    // Keys move between steps without a pointer; the arrows up and down, Page Up, Page Down, Home
    // and End scroll a step taller than its area, so that all of its text can be read.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Right && event.modifiers === Qt.NoModifier) {
            flow.next(); event.accepted = true
        } else if (event.key === Qt.Key_Left && event.modifiers === Qt.NoModifier) {
            flow.back(); event.accepted = true
        } else {
            stepKeys.handle(event)
        }
    }
    ScrollKeys {
        id: stepKeys
        area: stepArea
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.tightSpacing
        spacing: 5
        Repeater {
            model: flow.lastStep + 1
            Rectangle {
                required property int index
                Layout.preferredWidth: index === flow.step ? 3 * Theme.smallSpacing : Theme.smallSpacing
                Layout.preferredHeight: Theme.smallSpacing
                radius: height / 2
                color: index === flow.step ? Theme.tint : Theme.faded(Theme.text, 0.15)
                Behavior on Layout.preferredWidth { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "welcomeSkip"
            visible: flow.showsSkip
            text: "Skip"
            font.pointSize: Theme.captionSize
            palette.buttonText: Theme.secondary
            Accessible.name: "Skip"
            onClicked: flow.skip()
        }
    }

    // The step scrolls on a short screen; the buttons under it stay in sight.
    Flickable {
        id: stepArea
        objectName: "welcomeStepArea"
        readonly property int natural: Math.max(300, stepContent.implicitHeight)
        readonly property int least: Math.min(natural, 120)
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: least
        Layout.maximumHeight: natural
        contentWidth: width
        contentHeight: stepContent.height
        clip: true
        interactive: scrolls
        boundsBehavior: Flickable.StopAtBounds
        // A step taller than its area says so: its scroll bar is drawn all the while, beside the
        // text, not only while it moves.
        readonly property bool scrolls: contentHeight > height + 0.5
        ScrollBar.vertical: ScrollBar {
            id: stepBar
            objectName: "welcomeStepScrollBar"
            policy: stepArea.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            Accessible.name: "Scroll the step"
        }
        Connections {
            target: flow
            function onStepChanged() { stepArea.contentY = 0 }
        }
    }

    ColumnLayout {
        id: stepContent
        objectName: "welcomeStep"
        parent: stepArea.contentItem
        // The scroll bar's room is kept whether or not the step scrolls: a width that followed the
        // bar would change the text's height, which decides whether the bar shows (a polish loop).
        width: stepArea.width - stepBar.width - Theme.smallSpacing
        height: Math.max(stepArea.height, implicitHeight)
        spacing: 12

        // The greeting has its own large heading.
        Image {
            visible: flow.step === 0
            Layout.alignment: Qt.AlignHCenter
            source: Theme.iconUrl("edit-paste", Theme.tint)
            sourceSize: Qt.size(Theme.heroIconSize, Theme.heroIconSize)
            Accessible.ignored: true
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: flow.step === 0 ? Qt.AlignHCenter : Qt.AlignLeft
            spacing: Theme.spacing
            Image {
                visible: flow.step !== 0
                source: Theme.iconUrl(flow.headingIcon, Theme.tint)
                sourceSize: Qt.size(Theme.largeIconSize, Theme.largeIconSize)
                Accessible.ignored: true
            }
            Label {
                text: flow.heading
                font.pointSize: flow.step === 0 ? Theme.largeTitleSize : Theme.title1Size
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
        }
        Label {
            Layout.fillWidth: true
            visible: flow.intro.length > 0
            text: flow.intro
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: flow.step === 0 ? Text.AlignHCenter : Text.AlignLeft
            color: Theme.secondary
            font.pointSize: Theme.calloutSize
        }

        // Step 1: the sentence to copy.
        TextEdit {
            visible: flow.step === 1
            Layout.fillWidth: true
            text: flow.sample
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            color: Theme.text
            selectionColor: Theme.tint
            selectedTextColor: palette.highlightedText
            font.pointSize: Theme.title2Size
            leftPadding: 12; rightPadding: 12; topPadding: 12; bottomPadding: 12
            Accessible.name: flow.sample
            Rectangle {
                anchors.fill: parent
                z: -1
                radius: Theme.cardRadius
                color: Theme.fill
            }
        }
        Label {
            visible: flow.step === 1 && flow.copiedSample
            Layout.fillWidth: true
            text: "✔ Got it! It's now in your history."
            color: Theme.green
            font.weight: Font.Medium
        }
        Label {
            visible: flow.step === 1 && flow.copiedSample
            Layout.fillWidth: true
            text: "Every copy you make lands in that list, newest first."
            wrapMode: Text.Wrap
            color: Theme.secondary
            font.pointSize: Theme.calloutSize
        }
        Button {
            objectName: "welcomeCopySample"
            visible: flow.step === 1 && !flow.copiedSample
            text: "Copy it for me"
            Accessible.name: "Copy it for me"
            onClicked: flow.copySample()
        }

        // Step 2: the open shortcut as keycaps.
        RowLayout {
            visible: flow.step === 2
            spacing: Theme.smallSpacing
            Repeater {
                model: flow.step === 2 ? flow.openKeys : []
                Label {
                    required property string modelData
                    text: modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pointSize: Theme.title2Size
                    font.weight: Font.DemiBold
                    leftPadding: Theme.spacing; rightPadding: Theme.spacing
                    topPadding: Theme.smallSpacing; bottomPadding: Theme.smallSpacing
                    Layout.minimumWidth: Theme.scaled(34)
                    Layout.minimumHeight: Theme.scaled(34)
                    background: Rectangle {
                        radius: Theme.stripRadius
                        color: Theme.fill
                        border.width: 1
                        border.color: Theme.faded(Theme.text, 0.15)
                    }
                }
            }
        }

        // Step 3: what works on this desktop.
        Repeater {
            model: flow.step === 3 ? flow.checks : []
            Rectangle {
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: check.implicitHeight + 2 * Theme.cardPadding
                radius: Theme.cardRadius
                color: Theme.fill
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.title + ": " + modelData.detail
                RowLayout {
                    id: check
                    x: Theme.cardPadding; y: Theme.cardPadding
                    width: parent.width - 2 * Theme.cardPadding
                    spacing: Theme.largeSpacing
                    // While "Check again" waits for the model's answer.
                    BusySpinner {
                        visible: modelData.busy
                        Layout.preferredWidth: Theme.iconSize
                        Layout.preferredHeight: Theme.iconSize
                    }
                    Label {
                        visible: !modelData.busy
                        Layout.preferredWidth: Theme.iconSize
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.ok ? "✔" : "!"
                        color: modelData.ok ? Theme.green : Theme.orange
                        font.weight: Font.Bold
                        font.pointSize: Theme.title2Size
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            text: modelData.title
                            font.pointSize: Theme.calloutSize
                            font.weight: Font.Medium
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.detail
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.secondary
                            font.pointSize: Theme.captionSize
                        }
                    }
                }
            }
        }
        Label {
            visible: flow.note.length > 0
            Layout.fillWidth: true
            text: flow.note
            wrapMode: Text.Wrap
            color: Theme.secondary
            font.pointSize: Theme.captionSize
        }
        Button {
            visible: flow.step === 3
            objectName: "welcomeCheckAgain"
            text: "Check again"
            font.pointSize: Theme.captionSize
            Accessible.name: "Check again"
            onClicked: flow.checkAgain()
        }

        // Step 4: the shortcuts.
        Repeater {
            model: flow.step === 4 ? flow.shortcutRows : []
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: Theme.largeSpacing
                Label {
                    Layout.minimumWidth: 62
                    Layout.alignment: Qt.AlignTop
                    text: modelData.keys
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pointSize: Theme.captionSize
                    leftPadding: 7; rightPadding: 7; topPadding: 3; bottomPadding: 3
                    background: Rectangle { radius: Theme.smallRadius; color: Theme.fill }
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.text
                    wrapMode: Text.Wrap
                    font.pointSize: Theme.calloutSize
                }
            }
        }
        Rectangle {
            visible: flow.step === 4
            Layout.fillWidth: true
            height: 1
            color: Theme.fill
        }

        // Tips.
        Repeater {
            model: flow.tips
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: Theme.largeSpacing
                Image {
                    Layout.preferredWidth: 22
                    Layout.alignment: Qt.AlignTop
                    source: Theme.iconUrl(modelData.icon, Theme.tint)
                    sourceSize: Qt.size(Theme.iconSize, Theme.iconSize)
                    fillMode: Image.Pad
                    Accessible.ignored: true
                }
                Label {
                    objectName: "welcomeTip"
                    Layout.fillWidth: true
                    text: modelData.text
                    wrapMode: Text.Wrap
                    font.pointSize: Theme.calloutSize
                }
            }
        }
        Item { Layout.fillHeight: true }
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "welcomeBack"
            visible: flow.showsBack
            text: "Back"
            Accessible.name: "Back"
            onClicked: flow.back()
        }
        Item { Layout.fillWidth: true }
        ProminentButton {
            id: next
            objectName: "welcomeNext"
            text: flow.nextText
            prominent: true
            Accessible.name: flow.nextText
            onClicked: flow.next()
        }
    }

    // The keys, when the welcome shows (and when the control that had them hid, as "Copy it for
    // me" or Back on the first step): on the step's forward button, with its focus ring.
    function takeFocus() {
        next.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    Component.onCompleted: takeFocus()
}
