import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// One line of a settings section: a row (coloured tile, title, explanation, control), a divider
// indented to the titles, a caption, or a row of buttons. Everything it shows and does comes from
// the line's model roles and goes to the settings screen.
Item {
    id: line

    required property SettingsScreen screen
    required property var popover
    required property int kind
    required property string lineId
    required property string icon
    required property string tint
    required property string title
    required property string subtitle
    required property int control
    required property bool checked
    required property bool controlEnabled
    required property var choices
    required property int currentIndex
    required property string buttonText
    required property var buttonIds
    required property var buttonTexts

    // Asks the page to scroll the item into view (keyboard focus moved to it).
    signal reveal(Item item)

    // The tile colours the pages name.
    readonly property var tints: ({
        gray: "#8e8e93", blue: "#0a84ff", cyan: "#32ade6", indigo: "#5e5ce6", purple: "#bf5af2",
        orange: "#ff9f0a", mint: "#00c7be", teal: "#30b0c7", green: "#30d158", red: "#ff453a", pink: "#ff375f"
    })

    width: parent ? parent.width : 0
    implicitHeight: kind === SettingsLines.DividerLine ? 1
                  : kind === SettingsLines.CaptionLine ? caption.implicitHeight
                  : kind === SettingsLines.ButtonsLine ? buttons.implicitHeight + 20
                  : kind === SettingsLines.EditorLine ? (editor.item ? editor.item.implicitHeight + 20 : 0)
                  : Math.max(rowLayout.implicitHeight, 24) + 16

    // An editor open in the section, in place of its list or its add button.
    Loader {
        id: editor
        active: line.kind === SettingsLines.EditorLine
        x: 10
        y: 10
        width: parent.width - 20
        source: line.lineId === "ruleEditor" ? "RuleEditorView.qml"
              : line.lineId === "actionEditor" ? "ActionEditorView.qml" : ""
        onLoaded: {
            item.screen = line.screen
            item.popover = line.popover
            item.reveal.connect(line.reveal)
        }
    }

    Rectangle {
        visible: line.kind === SettingsLines.DividerLine
        x: 44
        width: parent.width - 44
        height: 1
        color: line.popover.tertiaryColour
        opacity: 0.5
    }

    Label {
        id: caption
        visible: line.kind === SettingsLines.CaptionLine
        width: parent.width
        padding: 10
        text: line.kind === SettingsLines.CaptionLine ? line.title : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: line.popover.secondaryColour
        font.pointSize: line.popover.captionSize
    }

    RowLayout {
        id: buttons
        visible: line.kind === SettingsLines.ButtonsLine
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 8
        Repeater {
            model: line.kind === SettingsLines.ButtonsLine ? line.buttonTexts : []
            Button {
                required property string modelData
                required property int index
                text: modelData
                font.pointSize: line.popover.captionSize
                Accessible.name: modelData
                onClicked: line.screen.press(line.buttonIds[index])
                onActiveFocusChanged: if (activeFocus) line.reveal(this)
            }
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        id: rowLayout
        visible: line.kind === SettingsLines.RowLine
        x: 10
        width: parent.width - 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Rectangle {
            visible: line.icon.length > 0
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter
            radius: 6
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(line.tints[line.tint] || "#8e8e93", 1.15) }
                GradientStop { position: 1; color: line.tints[line.tint] || "#8e8e93" }
            }
            Image {
                anchors.centerIn: parent
                source: line.icon ? line.popover.iconUrl(line.icon, "white") : ""
                sourceSize: Qt.size(14, 14)
                Accessible.ignored: true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label {
                Layout.fillWidth: true
                text: line.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: line.popover.calloutSize
            }
            Label {
                Layout.fillWidth: true
                visible: line.subtitle.length > 0
                text: line.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: line.popover.secondaryColour
                font.pointSize: line.popover.captionSize
            }
        }

        Switch {
            id: toggle
            visible: line.control === SettingsLines.ToggleControl
                     || line.control === SettingsLines.ToggleEditDeleteControl
            checked: line.checked
            enabled: line.controlEnabled
            padding: 0
            Accessible.name: line.title
            onToggled: {
                line.screen.toggle(line.lineId, checked)
                checked = Qt.binding(() => line.checked)
            }
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
        ComboBox {
            id: menu
            visible: line.control === SettingsLines.MenuControl || line.control === SettingsLines.MenuRemoveControl
            model: line.control === SettingsLines.MenuControl || line.control === SettingsLines.MenuRemoveControl
                   ? line.choices : []
            currentIndex: line.currentIndex
            displayText: currentIndex < 0 ? "" : currentText
            font.pointSize: line.popover.captionSize
            implicitContentWidthPolicy: ComboBox.WidestText
            Layout.maximumWidth: 130
            Accessible.name: line.control === SettingsLines.MenuRemoveControl ? line.buttonTexts[0] : line.title
            onActivated: (index) => {
                line.screen.choose(line.lineId, index)
                currentIndex = Qt.binding(() => line.currentIndex)
            }
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
        Button {
            visible: line.control === SettingsLines.ButtonControl
            text: line.buttonText
            enabled: line.controlEnabled
            font.pointSize: line.popover.captionSize
            // A button that removes something reads in red.
            palette.buttonText: !enabled ? line.popover.tertiaryColour
                              : line.checked ? "#d0312d" : line.popover.textColour
            Accessible.name: line.buttonText
            onClicked: line.screen.press(line.lineId)
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
        RowLayout {
            // Buttons side by side; the default one takes the focus when the row shows it.
            visible: line.control === SettingsLines.ButtonsControl
            spacing: 6
            Repeater {
                model: line.control === SettingsLines.ButtonsControl ? line.buttonTexts : []
                Button {
                    required property string modelData
                    required property int index
                    readonly property bool destroys: line.checked && index === line.buttonTexts.length - 1
                    text: modelData
                    font.pointSize: line.popover.captionSize
                    highlighted: index === line.currentIndex
                    palette.buttonText: destroys ? "#d0312d" : line.popover.textColour
                    leftPadding: 8
                    rightPadding: 8
                    Accessible.name: modelData
                    ToolTip.visible: hovered && (line.choices[index] || "").length > 0
                    ToolTip.text: line.choices[index] || ""
                    ToolTip.delay: 600
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: line.screen.press(line.buttonIds[index])
                    onActiveFocusChanged: if (activeFocus) line.reveal(this)
                    Component.onCompleted: if (index === line.currentIndex) forceActiveFocus()
                }
            }
        }
        RowLayout {
            // A tool's scope menu and its remove button.
            visible: line.control === SettingsLines.ScopeMenuControl
            spacing: 8
            ComboBox {
                model: line.control === SettingsLines.ScopeMenuControl ? line.choices : []
                currentIndex: line.currentIndex
                displayText: currentIndex < 0 ? "" : currentText
                font.pointSize: line.popover.captionSize
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.maximumWidth: 130
                Accessible.name: "What " + line.title + " can see"
                onActivated: (index) => {
                    line.screen.choose(line.lineId, index)
                    currentIndex = Qt.binding(() => line.currentIndex)
                }
                onActiveFocusChanged: if (activeFocus) line.reveal(this)
            }
            ToolButton {
                text: "✕"
                Accessible.name: line.buttonText
                ToolTip.visible: hovered
                ToolTip.text: line.buttonText
                onClicked: line.screen.press(line.lineId)
                onActiveFocusChanged: if (activeFocus) line.reveal(this)
            }
        }
        ShortcutRecorderControl {
            visible: line.control === SettingsLines.RecorderControl
            recorder: visible ? line.screen.recorder(line.lineId) : null
            popover: line.popover
            onReveal: (item) => line.reveal(item)
        }
        Label {
            visible: line.control === SettingsLines.OkMark || line.control === SettingsLines.WarningMark
            text: line.control === SettingsLines.OkMark ? "✔" : "⚠"
            color: line.control === SettingsLines.OkMark ? "#30d158" : line.popover.orange
            font.pointSize: line.popover.calloutSize * 1.2
            Accessible.name: line.control === SettingsLines.OkMark ? "Working" : "Needs attention"
        }
        TextField {
            id: password
            visible: line.control === SettingsLines.PasswordControl
            echoMode: TextInput.Password
            enabled: line.controlEnabled
            Layout.preferredWidth: 130
            font.pointSize: line.popover.captionSize
            placeholderText: "Password"
            Accessible.name: line.title
            Component.onCompleted: if (visible) forceActiveFocus()
            onAccepted: {
                line.screen.submitPassword(line.lineId, text)
                text = ""
            }
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
        ToolButton {
            visible: line.control === SettingsLines.ToggleEditDeleteControl
                     || line.control === SettingsLines.EditDeleteControl
            text: "Edit"
            icon.source: line.popover.iconUrl("document-edit", line.popover.secondaryColour)
            icon.color: "transparent"
            display: AbstractButton.IconOnly
            flat: true
            Accessible.name: line.buttonTexts.length > 0 ? line.buttonTexts[0] : text
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: line.screen.editLine(line.lineId)
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
        ToolButton {
            visible: line.control === SettingsLines.ToggleEditDeleteControl
                     || line.control === SettingsLines.EditDeleteControl
            text: "Delete"
            icon.source: line.popover.iconUrl("edit-delete", line.popover.secondaryColour)
            icon.color: "transparent"
            display: AbstractButton.IconOnly
            flat: true
            Accessible.name: line.buttonTexts.length > 1 ? line.buttonTexts[1] : text
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: line.screen.deleteLine(line.lineId)
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
        ToolButton {
            visible: line.control === SettingsLines.MenuRemoveControl
            text: "✕"
            Accessible.name: line.buttonTexts.length > 1 ? line.buttonTexts[1] : text
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: line.screen.press(line.lineId)
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
        ToolButton {
            visible: line.control === SettingsLines.RemoveControl
            text: "✕"
            Accessible.name: line.buttonText
            ToolTip.visible: hovered
            ToolTip.text: line.buttonText
            onClicked: line.screen.press(line.lineId)
            onActiveFocusChanged: if (activeFocus) line.reveal(this)
        }
    }
}
