import QtQuick
import QtQuick.Controls

// A button at the small control size the panes and cards use.
Button {
    leftPadding: 8
    rightPadding: 8
    topPadding: 3
    bottomPadding: 3
    font.pointSize: Qt.application.font.pointSize * 0.9
    icon.width: 12
    icon.height: 12
    Accessible.name: text
}
