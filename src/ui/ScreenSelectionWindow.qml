import QtQuick
import QtQuick.Controls
import Larkspan

// One screen frozen under the screen-text selection: its picture, dimmed except for the
// rectangle being dragged, with a hint at the top. The pointer and the keys go to `selector`.
Window {
    id: window
    required property ScreenSelection selector
    required property int screenIndex
    required property var picture

    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "black"
    title: "Larkspan screen text"

    readonly property bool active: selector.activeScreen === screenIndex
    readonly property rect area: active ? selector.selection : Qt.rect(0, 0, 0, 0)
    readonly property color shade: Theme.shade

    SystemPalette { id: palette; colorGroup: SystemPalette.Active }

    Item {
        id: root
        objectName: "selectionRoot"
        anchors.fill: parent
        focus: true
        Accessible.role: Accessible.Canvas
        Accessible.name: "Select an area of the screen to copy its text"

        Keys.onEscapePressed: selector.cancel()
        Keys.onReturnPressed: selector.takeWholeScreen(window.screenIndex)
        Keys.onEnterPressed: selector.takeWholeScreen(window.screenIndex)

        ScreenPicture {
            anchors.fill: parent
            picture: window.picture
        }

        // The dimming around the selection (all of it while nothing is selected).
        Rectangle { color: window.shade; x: 0; y: 0; width: parent.width; height: window.area.y }
        Rectangle {
            color: window.shade
            x: 0; y: window.area.y
            width: window.area.x; height: window.area.height
        }
        Rectangle {
            color: window.shade
            x: window.area.x + window.area.width; y: window.area.y
            width: parent.width - x; height: window.area.height
        }
        Rectangle {
            color: window.shade
            x: 0; y: window.area.y + window.area.height
            width: parent.width; height: parent.height - y
        }

        Rectangle {
            objectName: "selectionFrame"
            visible: window.area.width > 0 && window.area.height > 0
            x: window.area.x - 2; y: window.area.y - 2
            width: window.area.width + 4; height: window.area.height + 4
            color: "transparent"
            border.color: palette.highlight
            border.width: 2
        }

        Label {
            objectName: "sizeLabel"
            visible: window.active && text.length > 0
            text: selector.sizeText
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Theme.bodySize
            padding: Theme.tightSpacing
            background: Rectangle { color: Theme.darkShade; radius: Theme.tightSpacing }
            x: Math.min(window.area.x, parent.width - width - Theme.tightSpacing)
            y: window.area.y + window.area.height + Theme.smallSpacing + height > parent.height
               ? window.area.y - height - Theme.smallSpacing : window.area.y + window.area.height + Theme.smallSpacing
        }

        Label {
            objectName: "hint"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 24
            visible: !window.active || window.area.width === 0
            text: "Drag over the text to copy. Enter takes the whole screen, Esc cancels."
            textFormat: Text.PlainText
            color: palette.highlightedText
            font.pointSize: Theme.title3Size
            padding: Theme.largeSpacing
            background: Rectangle { color: palette.highlight; radius: Theme.smallRadius; opacity: 0.92 }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.CrossCursor
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: mouse => {
                if (mouse.button === Qt.RightButton) {
                    selector.cancel()
                    return
                }
                root.forceActiveFocus()
                selector.press(window.screenIndex, mouse.x, mouse.y)
            }
            onPositionChanged: mouse => selector.drag(mouse.x, mouse.y)
            onReleased: mouse => {
                if (mouse.button === Qt.LeftButton)
                    selector.release(mouse.x, mouse.y)
            }
        }
    }
}
