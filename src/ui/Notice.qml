import QtQuick
import Larkspan

// One notice under the popover's header: a symbol (or a spinner), a bold title over a smaller
// line, and at most one small button, on a tinted banner. Read out as one element.
Banner {
    id: notice

    // A freedesktop icon name, drawn in the notice's colour.
    property string symbol
    property string buttonText

    signal buttonClicked()

    tintOpacity: 0.14
    // The texts keep a little more room from the button than the parts of a bar do.
    buttonsGap: 2 * Theme.spacing + Theme.tightSpacing
    symbolSource: symbol.length > 0 ? Theme.iconUrl(symbol, tint) : ""
    Accessible.role: Accessible.StaticText
    Accessible.name: title.length > 0 ? title + ". " + line : line
    titleLabel.objectName: "noticeTitle"
    // The storage message may quote a file name or a system's error text (shown as plain text).
    lineLabel.objectName: "noticeLine"

    trailing: SmallButton {
        objectName: "noticeButton"
        visible: notice.buttonText.length > 0
        text: notice.buttonText
        onClicked: notice.buttonClicked()
    }
}
