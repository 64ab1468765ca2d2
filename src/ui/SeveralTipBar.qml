import QtQuick
import Larkspan

// The tip after three quick pastes: the paste stack and the basket. `leaves` is the window's
// ContentLeaves; "Show me" opens the shortcut help.
Banner {
    id: root

    required property QtObject leaves

    tintOpacity: 0.06
    rowAlignment: Qt.AlignTop
    symbolSource: Theme.symbolUrl("square.stack.3d.up", Theme.teal)
    symbolSize: Theme.stripIconSize
    title: qsTr("Pasting several things?")
    titleWeight: Font.Medium
    line: root.leaves.severalTipText
    lineSize: Theme.footnoteSize
    textSpacing: 3
    closeName: qsTr("Close")
    closeButton.objectName: "closeTip"
    lineLabel.objectName: "tipText"
    onCloseClicked: root.leaves.severalTipClose()

    trailing: SmallButton {
        objectName: "showMe"
        text: qsTr("Show me")
        onClicked: root.leaves.severalTipShowMe()
    }
}
