import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The floating notice: one line and up to four small buttons on a dark rounded panel. It never
// takes the keyboard focus; `hud` is the notice's state.
Window {
    id: window
    required property PasteHUD hud

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
           | Qt.X11BypassWindowManagerHint
    color: "transparent"
    width: panel.implicitWidth
    height: panel.implicitHeight
    title: "Larkspan notice"

    Rectangle {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        implicitWidth: row.implicitWidth + 24
        implicitHeight: row.implicitHeight + 2 * Theme.cardPadding
        radius: Theme.cardRadius
        color: Theme.hudFill
        border.color: Theme.hudBorder
        border.width: 1

        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: Theme.largeSpacing

            Label {
                objectName: "headline"
                text: hud.headline
                textFormat: Text.PlainText  // headlines may carry names other programs chose
                color: Theme.hudText
                font.pointSize: Theme.bodySize
                font.weight: Font.Medium
            }
            Button {
                objectName: "replaceButton"
                visible: hud.showsReplace
                text: "Replace with original"
                focusPolicy: Qt.NoFocus
                font.pointSize: Theme.controlSize
                onClicked: hud.replaceTapped()
            }
            Button {
                objectName: "copyButton"
                visible: hud.showsCopy
                text: "Copy original"
                focusPolicy: Qt.NoFocus
                font.pointSize: Theme.controlSize
                onClicked: hud.copyTapped()
            }
            Button {
                objectName: "actionButton"
                visible: hud.actionTitle.length > 0
                text: hud.actionTitle
                focusPolicy: Qt.NoFocus
                font.pointSize: Theme.controlSize
                onClicked: hud.actionTapped()
            }
            Button {
                objectName: "secondButton"
                visible: hud.secondActionTitle.length > 0
                text: hud.secondActionTitle
                focusPolicy: Qt.NoFocus
                font.pointSize: Theme.controlSize
                onClicked: hud.secondTapped()
            }
        }
    }
}
