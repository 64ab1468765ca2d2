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
    required property int kind
    required property string lineId
    required property string icon
    required property string tint
    required property string title
    required property string subtitle
    required property int control
    required property bool checked
    required property bool controlEnabled
    required property bool busy
    required property var choices
    required property int currentIndex
    required property string buttonText
    required property var buttonIds
    required property var buttonTexts
    required property var buttonNames
    required property bool subtitleAlert

    // What a screen reader calls button `index` of the line.
    function buttonName(index, text) {
        return line.buttonNames && line.buttonNames.length > index && line.buttonNames[index].length > 0
               ? line.buttonNames[index] : text
    }

    width: parent ? parent.width : 0
    // A control of the line that has the keys is shown with the whole line (its title, its
    // question) where the page has room.
    readonly property bool shownWithFocus: true

    // The settings hand the keys to this line (its row's switch), as when the control beside it
    // that had them went.
    Connections {
        target: line.screen
        function onLineFocusWanted(id) {
            if (id === line.lineId && toggle.visible)
                toggle.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    implicitHeight: kind === SettingsLines.DividerLine ? 1
                  : kind === SettingsLines.CaptionLine ? caption.implicitHeight
                  : kind === SettingsLines.ButtonsLine ? buttons.implicitHeight + 2 * Theme.largeSpacing
                  : kind === SettingsLines.EditorLine
                    ? (editor.item ? editor.item.implicitHeight + 2 * Theme.largeSpacing : 0)
                  : Math.max(rowLayout.implicitHeight, Theme.tileSize) + 2 * Theme.spacing

    // An editor open in the section, in place of its list or its add button.
    Loader {
        id: editor
        active: line.kind === SettingsLines.EditorLine
        x: Theme.largeSpacing
        y: Theme.largeSpacing
        width: parent.width - 2 * Theme.largeSpacing
        source: line.lineId === "ruleEditor" ? "RuleEditorView.qml"
              : line.lineId === "actionEditor" ? "ActionEditorView.qml" : ""
        onLoaded: item.screen = line.screen
    }

    Rectangle {
        visible: line.kind === SettingsLines.DividerLine
        // Indented to the titles: past the tile and its gap.
        x: Theme.largeSpacing + Theme.tileSize + Theme.largeSpacing
        width: parent.width - x
        height: 1
        color: Theme.tertiary
        opacity: 0.5
    }

    Label {
        id: caption
        visible: line.kind === SettingsLines.CaptionLine
        width: parent.width
        padding: Theme.largeSpacing
        text: line.kind === SettingsLines.CaptionLine ? line.title : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.secondary
        font.pointSize: Theme.captionSize
    }

    RowLayout {
        id: buttons
        visible: line.kind === SettingsLines.ButtonsLine
        x: Theme.largeSpacing
        y: Theme.largeSpacing
        width: parent.width - 2 * Theme.largeSpacing
        spacing: Theme.spacing
        Repeater {
            model: line.kind === SettingsLines.ButtonsLine ? line.buttonTexts : []
            Button {
                required property string modelData
                required property int index
                text: modelData
                font.pointSize: Theme.captionSize
                Accessible.name: modelData
                onClicked: line.screen.press(line.buttonIds[index])
            }
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        id: rowLayout
        visible: line.kind === SettingsLines.RowLine
        x: Theme.largeSpacing
        width: parent.width - 2 * Theme.largeSpacing
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.largeSpacing

        Rectangle {
            visible: line.icon.length > 0
            Layout.preferredWidth: Theme.tileSize
            Layout.preferredHeight: Theme.tileSize
            Layout.alignment: Qt.AlignVCenter
            radius: Theme.smallRadius
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(Theme.tileTint(line.tint), 1.15) }
                GradientStop { position: 1; color: Theme.tileTint(line.tint) }
            }
            Image {
                anchors.centerIn: parent
                source: line.icon ? Theme.iconUrl(line.icon, Theme.tileSymbol) : ""
                sourceSize: Qt.size(Theme.stripIconSize, Theme.stripIconSize)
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
                font.pointSize: Theme.calloutSize
            }
            Label {
                Layout.fillWidth: true
                visible: line.subtitle.length > 0 && !line.subtitleAlert
                text: line.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondary
                font.pointSize: Theme.captionSize
            }
            // A refusal in the explanation's place and look, said at once.
            AlertText {
                objectName: "subtitleAlert"
                Layout.fillWidth: true
                visible: line.subtitle.length > 0 && line.subtitleAlert
                text: line.subtitleAlert ? line.subtitle : ""
                color: Theme.secondary
            }
        }

        Switch {
            id: toggle
            objectName: "lineSwitch"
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
        }
        ChoiceBox {
            id: menu
            visible: line.control === SettingsLines.MenuControl || line.control === SettingsLines.MenuRemoveControl
            model: line.control === SettingsLines.MenuControl || line.control === SettingsLines.MenuRemoveControl
                   ? line.choices : []
            currentIndex: line.currentIndex
            displayText: currentIndex < 0 ? "" : currentText
            font.pointSize: Theme.captionSize
            implicitContentWidthPolicy: ComboBox.WidestText
            Layout.maximumWidth: Theme.controlWidth
            Accessible.name: line.control === SettingsLines.MenuRemoveControl ? line.buttonTexts[0] : line.title
            // The text field the style puts inside the drop-down carries the drop-down's name.
            Binding { target: menu.contentItem; property: "Accessible.name"; value: menu.Accessible.name }
            onActivated: (index) => {
                line.screen.choose(line.lineId, index)
                currentIndex = Qt.binding(() => line.currentIndex)
            }
        }
        Button {
            visible: line.control === SettingsLines.ButtonControl
            text: line.buttonText
            enabled: line.controlEnabled
            font.pointSize: Theme.captionSize
            // A button that removes something reads in red.
            palette.buttonText: !enabled ? Theme.tertiary
                              : line.checked ? Theme.red : Theme.text
            Accessible.name: line.buttonName(0, line.buttonText)
            onClicked: line.screen.press(line.lineId)
        }
        RowLayout {
            // Buttons side by side; the default one takes the focus when the row shows it.
            visible: line.control === SettingsLines.ButtonsControl
            spacing: Theme.smallSpacing
            Repeater {
                model: line.control === SettingsLines.ButtonsControl ? line.buttonTexts : []
                ProminentButton {
                    required property string modelData
                    required property int index
                    readonly property bool destroys: line.checked && index === line.buttonTexts.length - 1
                    text: modelData
                    font.pointSize: Theme.captionSize
                    prominent: index === line.currentIndex
                    palette.buttonText: destroys ? Theme.red : Theme.text
                    leftPadding: Theme.spacing
                    rightPadding: Theme.spacing
                    Accessible.name: line.buttonName(index, modelData)
                    ToolTip.visible: hovered && (line.choices[index] || "").length > 0
                    ToolTip.text: line.choices[index] || ""
                    ToolTip.delay: 600
                    onClicked: line.screen.press(line.buttonIds[index])
                    // The default takes the keys as the row shows it, once the row's roles have all
                    // come in (its buttons may be made before it knows which is the default).
                    function takeKeysIfDefault() {
                        if (index === line.currentIndex)
                            forceActiveFocus()
                    }
                    Component.onCompleted: Qt.callLater(takeKeysIfDefault)
                }
            }
        }
        RowLayout {
            // A tool's scope menu and its remove button.
            visible: line.control === SettingsLines.ScopeMenuControl
            spacing: Theme.spacing
            ChoiceBox {
                id: scopeBox
                model: line.control === SettingsLines.ScopeMenuControl ? line.choices : []
                currentIndex: line.currentIndex
                displayText: currentIndex < 0 ? "" : currentText
                font.pointSize: Theme.captionSize
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.maximumWidth: Theme.controlWidth
                Accessible.name: "What " + line.title + " can see"
                // The text field the style puts inside the drop-down carries the drop-down's name.
                Binding { target: scopeBox.contentItem; property: "Accessible.name"; value: scopeBox.Accessible.name }
                onActivated: (index) => {
                    line.screen.choose(line.lineId, index)
                    currentIndex = Qt.binding(() => line.currentIndex)
                }
            }
            ToolButton {
                text: "✕"
                Accessible.name: line.buttonText
                ToolTip.visible: hovered
                ToolTip.text: line.buttonText
                onClicked: line.screen.press(line.lineId)
            }
        }
        ShortcutRecorderControl {
            visible: line.control === SettingsLines.RecorderControl
            recorder: visible ? line.screen.recorder(line.lineId) : null
        }
        Label {
            visible: line.control === SettingsLines.OkMark || line.control === SettingsLines.WarningMark
            text: line.control === SettingsLines.OkMark ? "✔" : "⚠"
            color: line.control === SettingsLines.OkMark ? Theme.green : Theme.orange
            font.pointSize: Theme.title2Size
            Accessible.name: line.control === SettingsLines.OkMark ? "Working" : "Needs attention"
        }
        // Shown only while the row waits for an answer, such as a password check.
        BusySpinner {
            visible: line.busy
            Layout.preferredWidth: Theme.tileSize
            Layout.preferredHeight: Theme.tileSize
        }
        TextField {
            id: password
            objectName: "passwordField"
            visible: line.control === SettingsLines.PasswordControl
            echoMode: TextInput.Password
            enabled: line.controlEnabled
            Layout.preferredWidth: Theme.controlWidth
            font.pointSize: Theme.captionSize
            placeholderText: "Password"
            Accessible.name: line.title.length > 0 ? line.title : placeholderText
            // What is typed goes to the screen, not into the field (Return submits it there).
            Component.onCompleted: if (visible) {
                line.screen.takePasswordTyping(line.lineId, password)
                forceActiveFocus()
            }
            onVisibleChanged: if (visible) line.screen.takePasswordTyping(line.lineId, password)
        }
        ToolButton {
            visible: line.control === SettingsLines.ToggleEditDeleteControl
                     || line.control === SettingsLines.EditDeleteControl
            text: "Edit"
            icon.source: Theme.iconUrl("document-edit", Theme.secondary)
            icon.color: "transparent"
            display: AbstractButton.IconOnly
            flat: true
            Accessible.name: line.buttonTexts.length > 0 ? line.buttonTexts[0] : text
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: line.screen.editLine(line.lineId)
        }
        ToolButton {
            visible: line.control === SettingsLines.ToggleEditDeleteControl
                     || line.control === SettingsLines.EditDeleteControl
            text: "Delete"
            icon.source: Theme.iconUrl("edit-delete", Theme.secondary)
            icon.color: "transparent"
            display: AbstractButton.IconOnly
            flat: true
            Accessible.name: line.buttonTexts.length > 1 ? line.buttonTexts[1] : text
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: line.screen.deleteLine(line.lineId)
        }
        ToolButton {
            visible: line.control === SettingsLines.MenuRemoveControl
            text: "✕"
            Accessible.name: line.buttonTexts.length > 1 ? line.buttonTexts[1] : text
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: line.screen.press(line.lineId)
        }
        ToolButton {
            visible: line.control === SettingsLines.RemoveControl
            text: "✕"
            Accessible.name: line.buttonText
            ToolTip.visible: hovered
            ToolTip.text: line.buttonText
            onClicked: line.screen.press(line.lineId)
        }
    }
}
