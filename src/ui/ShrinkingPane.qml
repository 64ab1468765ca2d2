import QtQuick
import QtQuick.Layouts
import Larkspan

// A pane shown in place of the list, with one box that gives way on a short screen (down to a few
// lines, its content scrolling), never the buttons under it. The window reads the pane's height
// with the box at its least, at its full height, and the difference it may add when the screen has
// room.
ColumnLayout {
    readonly property int boxLeastHeight: Math.min(Theme.paneHeight, Theme.scaled(44))
    readonly property int leastHeight: implicitHeight
    readonly property int stretch: Theme.paneHeight - boxLeastHeight
    readonly property int naturalHeight: leastHeight + stretch
}
