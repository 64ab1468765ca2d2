import QtQuick
import Larkspan

// The offer to keep a text pasted again and again as a snippet.
Banner {
    id: root

    required property PasteSuggestions suggestions

    tint: Theme.tint
    tintOpacity: 0.12
    symbolSource: Theme.iconUrl("list-add", Theme.tint)
    title: "Save this as a snippet?"
    line: suggestions.offerLine
    lineElides: true
    textSpacing: 1
    closeName: "Not now"
    closeButton.objectName: "notNow"
    lineLabel.objectName: "offerLine"
    onCloseClicked: root.suggestions.notNow()

    trailing: SmallButton {
        objectName: "saveOffer"
        text: "Save…"
        onClicked: root.suggestions.saveOffer()
    }
}
