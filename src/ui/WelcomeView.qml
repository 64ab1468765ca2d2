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
    required property var popover

    spacing: 14

    WelcomeFlow {
        id: flow
        services: root.services
    }

    // Keys move between steps without a pointer.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Right && event.modifiers === Qt.NoModifier) {
            flow.next(); event.accepted = true
        } else if (event.key === Qt.Key_Left && event.modifiers === Qt.NoModifier) {
            flow.back(); event.accepted = true
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 5
        Repeater {
            model: flow.lastStep + 1
            Rectangle {
                required property int index
                Layout.preferredWidth: index === flow.step ? 18 : 6
                Layout.preferredHeight: 6
                radius: 3
                color: index === flow.step ? root.popover.tintColour
                                           : Qt.rgba(root.popover.textColour.r, root.popover.textColour.g,
                                                     root.popover.textColour.b, 0.15)
                Behavior on Layout.preferredWidth { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "welcomeSkip"
            visible: flow.showsSkip
            text: "Skip"
            font.pointSize: root.popover.captionSize
            palette.buttonText: root.popover.secondaryColour
            Accessible.name: "Skip"
            onClicked: flow.skip()
        }
    }

    ColumnLayout {
        id: stepContent
        objectName: "welcomeStep"
        Layout.fillWidth: true
        Layout.minimumHeight: 300
        Layout.alignment: Qt.AlignTop
        spacing: 12

        // The greeting has its own large heading.
        Image {
            visible: flow.step === 0
            Layout.alignment: Qt.AlignHCenter
            source: root.popover.iconUrl("edit-paste", root.popover.tintColour)
            sourceSize: Qt.size(44, 44)
            Accessible.ignored: true
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: flow.step === 0 ? Qt.AlignHCenter : Qt.AlignLeft
            spacing: 8
            Image {
                visible: flow.step !== 0
                source: root.popover.iconUrl(flow.headingIcon, root.popover.tintColour)
                sourceSize: Qt.size(20, 20)
                Accessible.ignored: true
            }
            Label {
                text: flow.heading
                font.pointSize: Qt.application.font.pointSize * (flow.step === 0 ? 1.5 : 1.25)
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
            color: root.popover.secondaryColour
            font.pointSize: root.popover.calloutSize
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
            color: root.popover.textColour
            selectionColor: root.popover.tintColour
            selectedTextColor: palette.highlightedText
            font.pointSize: Qt.application.font.pointSize * 1.2
            leftPadding: 12; rightPadding: 12; topPadding: 12; bottomPadding: 12
            Accessible.name: flow.sample
            Rectangle {
                anchors.fill: parent
                z: -1
                radius: 10
                color: root.popover.fillColour
            }
        }
        Label {
            visible: flow.step === 1 && flow.copiedSample
            Layout.fillWidth: true
            text: "✔ Got it! It's now in your history."
            color: "#30a14e"
            font.weight: Font.Medium
        }
        Label {
            visible: flow.step === 1 && flow.copiedSample
            Layout.fillWidth: true
            text: "Every copy you make lands in that list, newest first."
            wrapMode: Text.Wrap
            color: root.popover.secondaryColour
            font.pointSize: root.popover.calloutSize
        }
        Button {
            visible: flow.step === 1 && !flow.copiedSample
            text: "Copy it for me"
            Accessible.name: "Copy it for me"
            onClicked: flow.copySample()
        }

        // Step 2: the open shortcut as keycaps.
        RowLayout {
            visible: flow.step === 2
            spacing: 6
            Repeater {
                model: flow.step === 2 ? flow.openKeys : []
                Label {
                    required property string modelData
                    text: modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pointSize: Qt.application.font.pointSize * 1.2
                    font.weight: Font.DemiBold
                    leftPadding: 8; rightPadding: 8
                    topPadding: 6; bottomPadding: 6
                    Layout.minimumWidth: 34
                    Layout.minimumHeight: 34
                    background: Rectangle {
                        radius: 8
                        color: root.popover.fillColour
                        border.width: 1
                        border.color: Qt.rgba(root.popover.textColour.r, root.popover.textColour.g,
                                              root.popover.textColour.b, 0.15)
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
                implicitHeight: check.implicitHeight + 16
                radius: 10
                color: root.popover.fillColour
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.title + ": " + modelData.detail
                RowLayout {
                    id: check
                    x: 8; y: 8
                    width: parent.width - 16
                    spacing: 10
                    Label {
                        Layout.preferredWidth: 16
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.ok ? "✔" : "!"
                        color: modelData.ok ? "#30a14e" : root.popover.orange
                        font.weight: Font.Bold
                        font.pointSize: root.popover.calloutSize * 1.2
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            text: modelData.title
                            font.pointSize: root.popover.calloutSize
                            font.weight: Font.Medium
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.detail
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: root.popover.secondaryColour
                            font.pointSize: root.popover.captionSize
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
            color: root.popover.secondaryColour
            font.pointSize: root.popover.captionSize
        }
        Button {
            visible: flow.step === 3
            text: "Check again"
            font.pointSize: root.popover.captionSize
            Accessible.name: "Check again"
            onClicked: flow.checkAgain()
        }

        // Step 4: the shortcuts.
        Repeater {
            model: flow.step === 4 ? flow.shortcutRows : []
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 10
                Label {
                    Layout.minimumWidth: 62
                    Layout.alignment: Qt.AlignTop
                    text: modelData.keys
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pointSize: root.popover.captionSize
                    leftPadding: 7; rightPadding: 7; topPadding: 3; bottomPadding: 3
                    background: Rectangle { radius: 6; color: root.popover.fillColour }
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.text
                    wrapMode: Text.Wrap
                    font.pointSize: root.popover.calloutSize
                }
            }
        }
        Rectangle {
            visible: flow.step === 4
            Layout.fillWidth: true
            height: 1
            color: root.popover.fillColour
        }

        // Tips.
        Repeater {
            model: flow.tips
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 10
                Image {
                    Layout.preferredWidth: 22
                    Layout.alignment: Qt.AlignTop
                    source: root.popover.iconUrl(modelData.icon, root.popover.tintColour)
                    sourceSize: Qt.size(16, 16)
                    fillMode: Image.Pad
                    Accessible.ignored: true
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.text
                    wrapMode: Text.Wrap
                    font.pointSize: root.popover.calloutSize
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
        Button {
            id: next
            objectName: "welcomeNext"
            text: flow.nextText
            highlighted: true
            Accessible.name: flow.nextText
            onClicked: flow.next()
        }
    }

    Component.onCompleted: next.forceActiveFocus()
}
