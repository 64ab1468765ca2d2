import QtQuick
import QtQuick.Controls
import Larkspan

// A day heading of the history list (its section delegate), titled `title`. A heading the view
// keeps for a row without a section takes no room.
Label {
    // The section, bound where the view makes the heading to the view's "section" context
    // property (not to a required property: the view keeps a row's heading when the row's section
    // changes, a pinned row moving to the top, and tells the heading only through that property).
    property string title

    objectName: "dayHeading"
    width: ListView.view.width
    // The implicit height is read whatever the title: a text works out its implicit size only
    // once asked, and a heading made without a title and given one later was asked first from
    // inside this binding, which the answer then set off again (a binding loop).
    height: {
        const natural = implicitHeight
        return title.length > 0 ? natural : 0
    }
    visible: title.length > 0
    leftPadding: Theme.tightSpacing
    topPadding: Theme.smallSpacing
    bottomPadding: Theme.textSpacing
    text: title
    textFormat: Text.PlainText
    color: Theme.secondary
    font.pointSize: Theme.captionSize
    font.weight: Font.DemiBold
}
