import QtQuick
import QtQuick.Controls
import Larkspan

// After a deletion or a clear: what happened, "Undo" (Ctrl+Z) and a dismiss button.
Banner {
    id: root

    required property PasteSuggestions suggestions

    symbolSource: Theme.iconUrl("edit-undo", Theme.secondary)
    title: suggestions.undoTitle
    line: suggestions.undoLostLine
    textSpacing: 1
    closeName: "Dismiss undo"
    closeButton.objectName: "dismissUndo"
    titleLabel.objectName: "undoTitle"
    lineLabel.objectName: "undoLost"
    onCloseClicked: root.suggestions.dismissUndo()

    trailing: SmallButton {
        objectName: "undoButton"
        text: "Undo"
        ToolTip.visible: hovered
        ToolTip.text: "Ctrl+Z"
        onClicked: root.suggestions.undo()
    }
}
