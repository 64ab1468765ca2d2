import QtQuick
import QtQuick.Controls
import Larkspan

// How the query was understood: its filters in words with "As typed", or, during a literal
// search, "Searching the words as typed" with "Use filters".
Banner {
    id: root

    required property SearchBars bars

    readonly property bool understood: bars.intentForm === SearchBars.IntentForm.understood

    compact: true
    tint: Theme.tint
    tintOpacity: understood ? 0.12 : 0
    verticalPadding: understood ? Theme.smallSpacing : 0
    symbolSource: understood ? Theme.iconUrl("view-filter-on", Theme.tint) : ""
    line: bars.intentText
    lineElides: true
    lineColour: understood ? Theme.text : Theme.secondary
    lineLabel.objectName: "intentText"

    trailing: Button {
        objectName: "intentButton"
        flat: true
        text: root.understood ? "As typed" : "Use filters"
        font.pointSize: Theme.captionSize
        padding: 2
        palette.buttonText: Theme.tint
        focusPolicy: Qt.TabFocus
        ToolTip.visible: hovered && root.understood
        ToolTip.text: "Search for the words exactly as you typed them"
        Accessible.name: text
        onClicked: root.understood ? root.bars.searchAsTyped() : root.bars.useFilters()
    }
}
