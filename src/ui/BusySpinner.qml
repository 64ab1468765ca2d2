import QtQuick
import QtQuick.Controls

// The window's busy indicator: made only while it is wanted and its window is on screen. The
// style's indicator turns through animators, which advance only while a window draws; one left in
// a closed window would never end, so a closed window keeps none.
Loader {
    id: spinner

    // Whether the work it shows goes on.
    property bool busy: true

    active: busy && visible && Window.window !== null && Window.window.visible
    sourceComponent: BusyIndicator {
        running: true
        Accessible.ignored: true
    }
}
