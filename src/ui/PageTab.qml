import QtQuick
import QtQuick.Controls
import Larkspan

// The tab of a page (History and Snippets, the settings pages), with a ring while the keyboard
// is on it (Tab, or the keys handed back to it): the style draws tabs without one.
TabButton {
    id: tab

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: 1
        z: 1
        visible: tab.visualFocus
        color: "transparent"
        radius: Theme.smallRadius
        border.width: 2
        border.color: Theme.tint
    }
}
