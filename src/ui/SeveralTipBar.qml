import QtQuick
import Larkspan

// The tip after three quick pastes: the paste stack and the basket. `basket` is the window's
// combine basket, which holds the tip; "Show me" opens the shortcut help.
Banner {
    id: root

    required property WindowBasket basket

    tintOpacity: 0.06
    rowAlignment: Qt.AlignTop
    symbolSource: Theme.symbolUrl("square.stack.3d.up", Theme.teal)
    symbolSize: Theme.stripIconSize
    title: qsTr("Pasting several things?")
    titleWeight: Font.Medium
    line: root.basket.severalTipText
    lineSize: Theme.footnoteSize
    textSpacing: 3
    closeName: qsTr("Close")
    closeButton.objectName: "closeTip"
    lineLabel.objectName: "tipText"
    onCloseClicked: root.basket.severalTipClose()

    trailing: SmallButton {
        objectName: "showMe"
        text: qsTr("Show me")
        onClicked: root.basket.severalTipShowMe()
    }
}
