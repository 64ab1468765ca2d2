import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The inline prompt for a new collection's name, a collection's new name or an entry's note.
RowLayout {
    id: root

    required property SearchBars bars


    spacing: Theme.smallSpacing
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 120 } }

    // The field takes the focus each time a prompt opens (the window asks again when it is
    // activated while the prompt is open, as when the menu the prompt was chosen in closes).
    function takeFocus() { field.forceActiveFocus() }
    onVisibleChanged: if (visible) takeFocus()

    Image {
        source: root.bars.promptSymbol.length > 0
                ? Theme.iconUrl(root.bars.promptSymbol, Theme.secondary) : ""
        sourceSize: Qt.size(Theme.iconSize, Theme.iconSize)
        Layout.preferredWidth: Theme.iconSize
        Layout.preferredHeight: Theme.iconSize
        Accessible.ignored: true
    }
    TextField {
        id: field
        objectName: "promptField"
        Layout.fillWidth: true
        placeholderText: root.bars.promptPlaceholder
        text: root.bars.promptText
        selectByMouse: true
        font.pointSize: Theme.controlSize
        Accessible.name: placeholderText
        onTextEdited: root.bars.promptText = text
        Keys.onReturnPressed: root.bars.commitPrompt()
        Keys.onEnterPressed: root.bars.commitPrompt()
        Keys.onEscapePressed: root.bars.cancelPrompt()
    }
    SmallButton {
        objectName: "promptSave"
        text: "Save"
        prominent: true
        enabled: root.bars.canSavePrompt
        onClicked: root.bars.commitPrompt()
    }
    SmallButton {
        objectName: "promptCancel"
        text: "Cancel"
        onClicked: root.bars.cancelPrompt()
    }
}
