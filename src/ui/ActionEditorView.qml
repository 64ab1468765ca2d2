import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The editor of one of the user's own AI actions: a name and what the AI should do with the text.
ColumnLayout {
    id: view

    property SettingsScreen screen
    readonly property ActionEditorState editor: screen ? screen.actionEditor : null

    spacing: Theme.spacing

    TextField {
        objectName: "actionName"
        Layout.fillWidth: true
        placeholderText: "Name (e.g. Polite email)"
        text: view.editor ? view.editor.name : ""
        maximumLength: view.editor ? view.editor.maxNameLength : 200
        font.pointSize: Theme.captionSize
        Accessible.name: "Name"
        onTextEdited: view.editor.name = text
        Component.onCompleted: forceActiveFocus()
    }
    Label {
        text: "What should the AI do with the text?"
        color: Theme.secondary
        font.pointSize: Theme.captionSize
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 80
        radius: Theme.stripRadius
        color: Theme.fill
        border.width: prompt.activeFocus ? 1 : 0
        border.color: Theme.tint
        TextScroller {
            id: promptScroller
            // Scroll bars a screen reader can reach say what they scroll.
            Binding { target: promptScroller.ScrollBar.vertical; property: "Accessible.name"; value: qsTr("Scroll the instructions") }
            Binding { target: promptScroller.ScrollBar.horizontal; property: "Accessible.name"; value: qsTr("Scroll the instructions sideways") }
            anchors.fill: parent
            anchors.margins: Theme.tightSpacing
            TextArea {
                id: prompt
                objectName: "actionPrompt"
                text: view.editor ? view.editor.prompt : ""
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                background: null
                font.pointSize: Theme.captionSize
                Accessible.name: "What should the AI do with the text?"
                // Tab moves on instead of typing a tab into the prompt.
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: cancel
                onTextChanged: {
                    if (!view.editor || text === view.editor.prompt)
                        return
                    if (text.length > view.editor.maxPromptLength)
                        text = text.substring(0, view.editor.maxPromptLength)
                    view.editor.prompt = text
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            id: cancel
            text: "Cancel"
            font.pointSize: Theme.captionSize
            Accessible.name: "Cancel"
            onClicked: view.editor.cancel()
        }
        Item { Layout.fillWidth: true }
        ProminentButton {
            objectName: "actionSave"
            text: "Save"
            prominent: true
            enabled: view.editor !== null && view.editor.canSave
            font.pointSize: Theme.captionSize
            Accessible.name: "Save"
            onClicked: view.editor.save()
        }
    }
}
