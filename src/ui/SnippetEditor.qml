import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The form in which a snippet is created or changed. Every field writes straight to the editor's
// state, which checks the snippet on each change; Save stays disabled while a problem shows.
// Return does not save. On a short screen the fields scroll; the buttons stay in sight under them.
Item {
    id: form

    property SnippetEditorState editor

    implicitHeight: Math.max(300, column.implicitHeight + Theme.largeSpacing + buttons.implicitHeight)

    // The keyword takes the keys as soon as the form shows (after what it starts with), and again
    // when another snippet comes into a form already showing: whatever had the keyboard before
    // (New snippet, a row's Edit) is hidden with the list.
    function takeKeys() {
        if (!visible || editor === null)
            return
        keyword.forceActiveFocus()
        keyword.cursorPosition = keyword.text.length
    }
    onVisibleChanged: takeKeys()
    onEditorChanged: takeKeys()

    Flickable {
        id: fields
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: Theme.largeSpacing
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: contentHeight > height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: "Scroll the form"
        }
    }

    ColumnLayout {
        id: column
        parent: fields.contentItem
        width: fields.width
        spacing: Theme.largeSpacing
        enabled: form.editor !== null

        Label { text: "Keyword"; font.pointSize: Theme.smallSize; color: form.palette.placeholderText }
        TextField {
            id: keyword
            objectName: "keywordField"
            Layout.fillWidth: true
            placeholderText: ";sig"
            font.family: "monospace"
            text: form.editor ? form.editor.keyword : ""
            onTextEdited: form.editor.keyword = text
            Accessible.name: "Keyword"
        }

        Label { text: "Folder (optional)"; font.pointSize: Theme.smallSize; color: form.palette.placeholderText }
        TextField {
            objectName: "folderField"
            Layout.fillWidth: true
            placeholderText: "Work"
            text: form.editor ? form.editor.folderText : ""
            onTextEdited: form.editor.folderText = text
            Accessible.name: "Folder"
        }

        Label { text: "Text"; font.pointSize: Theme.smallSize; color: form.palette.placeholderText }
        TextScroller {
            id: textScroller
            // Scroll bars a screen reader can reach say what they scroll.
            Binding { target: textScroller.ScrollBar.vertical; property: "Accessible.name"; value: qsTr("Scroll the snippet's text") }
            Binding { target: textScroller.ScrollBar.horizontal; property: "Accessible.name"; value: qsTr("Scroll the snippet's text sideways") }
            Layout.fillWidth: true
            Layout.preferredHeight: 90
            background: Rectangle { radius: Theme.stripRadius; color: Theme.faded(form.palette.text, 0.06) }
            FormTextArea {
                objectName: "textArea"
                padding: Theme.tightSpacing
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                background: null
                text: form.editor ? form.editor.text : ""
                onTextChanged: if (form.editor && text !== form.editor.text) form.editor.text = text
                Accessible.name: "Text"
            }
        }

        Label {
            objectName: "hint"
            Layout.fillWidth: true
            text: "Placeholders: {date} {time} {datetime} {clipboard} {uuid}  ·  {date+7d} {time-30min} {date+1m}  ·  {cursor} puts the cursor here  ·  {ask:Name} asks you for a value\nTab moves on to the buttons; Ctrl+Tab types a tab"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Theme.smallSize
            color: form.palette.placeholderText
        }

        // Two lines are kept for the problem whether one shows or not, so that the buttons under
        // it stay in place as the user types.
        AlertText {
            id: problem
            objectName: "problem"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.ceil(2 * problemMetrics.lineSpacing)
            text: form.editor ? form.editor.problem : ""
            maximumLineCount: 2
            elide: Text.ElideRight
            verticalAlignment: Text.AlignTop
            font.pointSize: Theme.smallSize
            FontMetrics {
                id: problemMetrics
                font: problem.font
            }
        }

    }

    RowLayout {
        id: buttons
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        enabled: form.editor !== null
        Button {
            objectName: "cancel"
            text: "Cancel"
            Accessible.name: text
            onClicked: form.editor.cancel()
        }
        Item { Layout.fillWidth: true }
        ProminentButton {
            objectName: "save"
            text: "Save"
            prominent: true
            enabled: form.editor ? form.editor.canSave : false
            Accessible.name: text
            onClicked: form.editor.save()
        }
    }
}
