import QtQuick
import Larkspan

// Keys that scroll an area, for the keys the control that has them leaves unused: Page Up and
// Page Down by most of the area, Home and End to its ends (where `ends` is on) and, where `arrows`
// is on, Up and Down by a few lines. So every text of an area that scrolls can be read without a pointer, also the texts
// below its last control. A key that moves nothing (the area does not scroll, or is at that end)
// is left to whatever holds the area. The area's holder passes its key presses to handle().
QtObject {
    id: keys

    required property Flickable area
    property bool arrows: true
    property bool ends: true

    function handle(event) {
        if (!area || (event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        const least = area.originY - area.topMargin
        const most = Math.max(least, area.originY + area.contentHeight + area.bottomMargin - area.height)
        const line = Theme.scaled(40)
        let to
        switch (event.key) {
        case Qt.Key_PageDown: to = area.contentY + Math.max(line, area.height - line); break
        case Qt.Key_PageUp: to = area.contentY - Math.max(line, area.height - line); break
        case Qt.Key_Home: if (!ends) return; to = least; break
        case Qt.Key_End: if (!ends) return; to = most; break
        case Qt.Key_Down: if (!arrows) return; to = area.contentY + line; break
        case Qt.Key_Up: if (!arrows) return; to = area.contentY - line; break
        default: return
        }
        to = Math.max(least, Math.min(most, to))
        if (Math.abs(to - area.contentY) < 0.5)
            return
        area.contentY = to
        event.accepted = true
    }
}
