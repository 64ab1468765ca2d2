import QtQuick
import QtQuick.Window
import Larkspan

// Where the keys are, in a window: the one focus ring, drawn above everything around the control
// that has them (FocusRing), and whatever has them kept in sight in every area that scrolls
// (FocusInSight). One per window, anywhere in it.
Item {
    id: root

    required property Window window
    // The control the ring is around (null when none shows).
    readonly property Item ringTarget: ring.target

    FocusRing {
        id: ring
        window: root.window
    }
    FocusInSight {
        window: root.window
        margin: Theme.spacing
    }

    Rectangle {
        objectName: "focusRing"
        parent: root.window ? root.window.contentItem : null
        // Above the window's popups too.
        z: 2000000
        visible: ring.shown
        x: ring.rect.x - Theme.focusRingGap - Theme.focusRingWidth
        y: ring.rect.y - Theme.focusRingGap - Theme.focusRingWidth
        width: ring.rect.width + 2 * (Theme.focusRingGap + Theme.focusRingWidth)
        height: ring.rect.height + 2 * (Theme.focusRingGap + Theme.focusRingWidth)
        radius: Theme.smallRadius
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.tint
        Accessible.ignored: true
    }
}
