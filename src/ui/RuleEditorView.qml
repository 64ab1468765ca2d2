import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The copy-rule editor, in place of the "Add rule…" button: name, where the copy comes from,
// what it is, an optional pattern, and what to do. Save stays off while the rule is incomplete.
ColumnLayout {
    id: view

    property SettingsScreen screen
    readonly property RuleEditorState editor: screen ? screen.ruleEditor : null

    spacing: Theme.spacing

    TextField {
        id: nameField
        objectName: "ruleName"
        Layout.fillWidth: true
        placeholderText: "Name"
        text: view.editor ? view.editor.name : ""
        maximumLength: view.editor ? view.editor.maxNameLength : 200
        font.pointSize: Theme.captionSize
        Accessible.name: "Name"
        onTextEdited: view.editor.name = text
        Component.onCompleted: forceActiveFocus()
    }
    Label {
        text: "When I copy…"
        color: Theme.secondary
        font.pointSize: Theme.captionSize
    }
    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: Theme.spacing
        rowSpacing: Theme.smallSpacing
        Label { text: "From"; font.pointSize: Theme.captionSize }
        ChoiceBox {
            id: fromBox
            Layout.fillWidth: true
            model: view.editor ? view.editor.fromChoices : []
            currentIndex: view.editor ? view.editor.fromIndex : -1
            font.pointSize: Theme.captionSize
            Accessible.name: "From"
            // The text field the style puts inside the drop-down carries the drop-down's name.
            Binding { target: fromBox.contentItem; property: "Accessible.name"; value: fromBox.Accessible.name }
            onActivated: (index) => view.editor.fromIndex = index
        }
        Label { text: "That is"; font.pointSize: Theme.captionSize }
        ChoiceBox {
            id: kindBox
            Layout.fillWidth: true
            model: view.editor ? view.editor.kindChoices : []
            currentIndex: view.editor ? view.editor.kindIndex : -1
            font.pointSize: Theme.captionSize
            Accessible.name: "That is"
            // The text field the style puts inside the drop-down carries the drop-down's name.
            Binding { target: kindBox.contentItem; property: "Accessible.name"; value: kindBox.Accessible.name }
            onActivated: (index) => view.editor.kindIndex = index
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing
        TextField {
            objectName: "rulePattern"
            Layout.fillWidth: true
            placeholderText: view.editor ? view.editor.patternLabel : ""
            text: view.editor ? view.editor.pattern : ""
            maximumLength: view.editor ? view.editor.maxPatternLength : 1000
            font.pointSize: Theme.captionSize
            Accessible.name: placeholderText
            onTextEdited: view.editor.pattern = text
        }
        CheckBox {
            text: "Pattern"
            checked: view.editor ? view.editor.isRegex : false
            font.pointSize: Theme.captionSize
            Accessible.name: "Pattern: match with a regular expression"
            ToolTip.visible: hovered
            ToolTip.text: "Match with a regular expression"
            onToggled: view.editor.isRegex = checked
        }
    }
    Label {
        text: "Then…"
        color: Theme.secondary
        font.pointSize: Theme.captionSize
    }
    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: Theme.spacing
        rowSpacing: Theme.smallSpacing
        Label { text: "Do"; font.pointSize: Theme.captionSize }
        ChoiceBox {
            id: actionBox
            objectName: "ruleAction"
            Layout.fillWidth: true
            model: view.editor ? view.editor.actionChoices : []
            currentIndex: view.editor ? view.editor.actionIndex : -1
            font.pointSize: Theme.captionSize
            Accessible.name: "Do"
            // The text field the style puts inside the drop-down carries the drop-down's name.
            Binding { target: actionBox.contentItem; property: "Accessible.name"; value: actionBox.Accessible.name }
            onActivated: (index) => view.editor.actionIndex = index
        }
        Label {
            visible: view.editor !== null && view.editor.needsValue
            text: view.editor ? view.editor.valueLabel : ""
            font.pointSize: Theme.captionSize
        }
        TextField {
            objectName: "ruleValue"
            visible: view.editor !== null && view.editor.needsValue
            Layout.fillWidth: true
            placeholderText: view.editor ? view.editor.valueLabel : ""
            text: view.editor ? view.editor.value : ""
            maximumLength: view.editor ? view.editor.maxValueLength : 500
            font.pointSize: Theme.captionSize
            Accessible.name: placeholderText
            onTextEdited: view.editor.value = text
        }
    }
    Label {
        objectName: "ruleProblem"
        visible: view.editor !== null && !view.editor.complete
        Layout.fillWidth: true
        text: view.editor ? view.editor.problem : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.orange
        font.pointSize: Theme.captionSize
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            text: "Cancel"
            font.pointSize: Theme.captionSize
            Accessible.name: "Cancel"
            onClicked: view.editor.cancel()
        }
        Item { Layout.fillWidth: true }
        ProminentButton {
            objectName: "ruleSave"
            text: "Save"
            prominent: true
            enabled: view.editor !== null && view.editor.complete
            font.pointSize: Theme.captionSize
            Accessible.name: "Save"
            onClicked: view.editor.save()
        }
    }
}
