import QtQuick
import QtQuick.Controls
import Larkspan

// A button at the small control size the panes and cards use (filled with the accent colour when
// it is the default: `prominent`).
ProminentButton {
    prominent: false
    leftPadding: Theme.spacing
    rightPadding: Theme.spacing
    topPadding: 3
    bottomPadding: 3
    font.pointSize: Theme.controlSize
    icon.width: Theme.smallIconSize
    icon.height: Theme.smallIconSize
    Accessible.name: text
}
