import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// One entry in full, in place of the list: its text, picture, files or mask, its details, and
// Paste, Edit and More. `pane` is the pane's state (PreviewPane); the window hands it the entry.
ShrinkingPane {
    id: root

    required property QtObject pane
    // The picture of a picture entry ("image://thumbnail/<id>"), read when the pane shows.
    property url picture
    // The quick actions under "More" (a MenuModel; none: no "More").
    property QtObject moreMenu: null
    // What Page Up and Page Down scroll while the pane shows (its text box; none while editing,
    // where the editor's caret does).
    readonly property Flickable scrolledByKeys: root.pane.editing ? null : viewer.contentItem

    spacing: Theme.spacing
    implicitWidth: Theme.contentWidth

    // Editing started: the editor takes the keys, after the entry's text.
    function focusEditor() {
        editor.forceActiveFocus()
        editor.cursorPosition = editor.length
    }

    RowLayout {
        Layout.fillWidth: true
        Image {
            Layout.preferredWidth: Theme.smallIconSize
            Layout.preferredHeight: Theme.smallIconSize
            sourceSize: Qt.size(Theme.smallIconSize, Theme.smallIconSize)
            source: root.pane.symbol.length > 0 ? Theme.symbolUrl(root.pane.symbol, palette.text) : ""
            opacity: 0.7
        }
        Label {
            objectName: "headerTitle"
            text: root.pane.headerTitle
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            font.pointSize: Theme.footnoteSize
            opacity: 0.7
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        SmallButton {
            objectName: "backButton"
            text: qsTr("Back")
            flat: true
            padding: Theme.tightSpacing
            Accessible.name: text
            onClicked: root.pane.close()
        }
    }

    Rectangle {
        objectName: "contentBox"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: root.boxLeastHeight
        Layout.maximumHeight: Theme.paneHeight
        radius: Theme.cardRadius
        color: Theme.faded(palette.text, 0.06)

        ScrollView {
            id: viewer
            // Scroll bars a screen reader can reach say what they scroll.
            Binding { target: viewer.ScrollBar.vertical; property: "Accessible.name"; value: qsTr("Scroll the entry") }
            Binding { target: viewer.ScrollBar.horizontal; property: "Accessible.name"; value: qsTr("Scroll the entry sideways") }
            anchors.fill: parent
            visible: !root.pane.editing
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: viewer.availableWidth
                spacing: Theme.spacing

                // Texts, links, code, a revealed secret: selectable, whole.
                TextEdit {
                    objectName: "fullText"
                    // Read as a whole by a screen reader, like the field it looks like.
                    Accessible.role: Accessible.EditableText
                    Accessible.readOnly: true
                    Accessible.multiLine: true
                    Accessible.name: qsTr("Entry text")
                    Layout.fillWidth: true
                    Layout.margins: Theme.largeSpacing
                    visible: !root.pane.isImage && !root.pane.isFile && (!root.pane.isSecret || root.pane.revealed)
                    text: visible ? root.pane.text : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: palette.text
                    selectionColor: palette.highlight
                    selectedTextColor: palette.highlightedText
                    font.family: (root.pane.monospaced || root.pane.isSecret) ? "monospace" : Qt.application.font.family
                }
                // A secret, masked.
                ColumnLayout {
                    visible: root.pane.isSecret && !root.pane.revealed
                    Layout.margins: Theme.largeSpacing
                    spacing: Theme.spacing
                    Label {
                        objectName: "mask"
                        text: root.pane.maskText
                        textFormat: Text.PlainText
                        font.family: "monospace"
                    }
                    SmallButton {
                        objectName: "revealButton"
                        text: qsTr("Reveal")
                        Accessible.name: text
                        onClicked: root.pane.reveal()
                    }
                }
                // File paths, one per line.
                Repeater {
                    model: root.pane.isFile ? root.pane.filePaths : []
                    delegate: TextEdit {
                        objectName: "filePath"
                        required property string modelData
                        required property int index
                        Layout.fillWidth: true
                        // Set off from the box's top edge as an entry's text is.
                        Layout.topMargin: index === 0 ? Theme.largeSpacing : 0
                        Layout.leftMargin: Theme.largeSpacing
                        Layout.rightMargin: Theme.largeSpacing
                        text: modelData
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        Accessible.role: Accessible.EditableText
                        Accessible.readOnly: true
                        Accessible.name: qsTr("File")
                        color: palette.text
                        font.pointSize: Theme.footnoteSize
                    }
                }
                Image {
                    objectName: "picture"
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("Picture")
                    visible: root.pane.isImage
                    Layout.fillWidth: true
                    Layout.margins: Theme.largeSpacing
                    Layout.preferredHeight: status === Image.Ready && sourceSize.width > 0
                                            ? width * implicitHeight / Math.max(1, implicitWidth) : 0
                    source: root.pane.isImage ? root.picture : ""
                    sourceSize.width: Math.round((viewer.availableWidth - 2 * Theme.largeSpacing)
                                                 * Screen.devicePixelRatio)
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
            }
        }

        ScrollView {
            id: editorScroller
            // Scroll bars a screen reader can reach say what they scroll.
            Binding { target: editorScroller.ScrollBar.vertical; property: "Accessible.name"; value: qsTr("Scroll the entry") }
            Binding { target: editorScroller.ScrollBar.horizontal; property: "Accessible.name"; value: qsTr("Scroll the entry sideways") }
            anchors.fill: parent
            anchors.margins: Theme.smallSpacing
            visible: root.pane.editing
            FormTextArea {
                id: editor
                objectName: "editor"
                text: root.pane.draft
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                background: null
                font.family: root.pane.monospaced ? "monospace" : Qt.application.font.family
                onTextChanged: if (root.pane.editing && text !== root.pane.draft) root.pane.draft = text
                Accessible.name: qsTr("Entry text")
            }
        }
    }

    Label {
        objectName: "details"
        Layout.fillWidth: true
        text: root.pane.details
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        opacity: 0.7
        font.pointSize: Theme.caption2Size
    }

    RowLayout {
        Layout.fillWidth: true
        visible: root.pane.editing
        SmallButton {
            objectName: "saveButton"
            text: qsTr("Save")
            prominent: true
            enabled: root.pane.canSave
            Accessible.name: text
            onClicked: root.pane.save()
        }
        SmallButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            Accessible.name: text
            onClicked: root.pane.cancel()
        }
        // Tab moves on from the text to Save; how to type one. Shown whole or not at all.
        Label {
            objectName: "tabHint"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            horizontalAlignment: Text.AlignRight
            text: qsTr("Ctrl+Tab types a tab")
            elide: Text.ElideRight
            opacity: truncated ? 0 : 0.5
            font.pointSize: Theme.caption2Size
            Accessible.ignored: truncated
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: !root.pane.editing
        SmallButton {
            objectName: "pasteButton"
            text: qsTr("Paste")
            prominent: true
            icon.source: Theme.symbolUrl("return", palette.buttonText)
            Accessible.name: text
            onClicked: root.pane.paste()
        }
        SmallButton {
            objectName: "editButton"
            visible: root.pane.offersEdit
            enabled: root.pane.canEdit
            text: qsTr("Edit")
            icon.source: Theme.symbolUrl("pencil", palette.buttonText)
            Accessible.name: text
            ToolTip.visible: hovered && !enabled
            ToolTip.text: root.pane.editUnavailableReason
            onClicked: root.pane.edit()
        }
        SmallButton {
            id: moreButton
            objectName: "moreButton"
            visible: root.moreMenu !== null && root.moreMenu.entries.length > 0
            text: qsTr("More")
            flat: true
            icon.source: Theme.symbolUrl("ellipsis.circle", palette.buttonText)
            Accessible.name: text
            onClicked: root.moreMenu.popup(moreButton.mapToGlobal(0, moreButton.height), moreButton.Window.window)
        }
        // The hint gives way when the buttons need the row (the pane never grows wider than the
        // window): shown whole or not at all; it then shows on a line of its own under them.
        Label {
            id: rowHint
            objectName: "goBackHint"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            horizontalAlignment: Text.AlignRight
            text: qsTr("Space to go back")
            elide: Text.ElideRight
            opacity: truncated ? 0 : 0.5
            font.pointSize: Theme.caption2Size
            Accessible.ignored: truncated
        }
    }
    Label {
        objectName: "goBackHintLine"
        Layout.fillWidth: true
        visible: !root.pane.editing && rowHint.truncated
        horizontalAlignment: Text.AlignRight
        text: rowHint.text
        wrapMode: Text.Wrap
        opacity: 0.5
        font.pointSize: Theme.caption2Size
    }
}
