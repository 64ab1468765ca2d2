import QtQuick
import Larkspan

// A sentence saying that something was refused or is wrong, in orange, said by a screen reader as
// soon as it shows or changes (an alert). Qt Quick Controls' Label would be read as plain text
// whatever its role says (it sets its own when assistive technologies start), hence a Text.
Text {
    id: root

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.orange
    font.pointSize: Theme.captionSize
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    Accessible.ignored: !visible || text.length === 0

    AlertAnnouncer {
        item: root
        text: root.visible ? root.text : ""
    }
}
