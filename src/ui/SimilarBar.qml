import QtQuick
import Larkspan

// What the similar listing shows, and the way back to the whole history.
Banner {
    id: root

    required property SimilarSearch similar

    compact: true
    tint: Theme.tint
    tintOpacity: 0.12
    symbolSource: Theme.symbolUrl("sparkles", Theme.tint)
    line: similar.barText
    lineElides: true
    lineLabel.objectName: "similarText"
    closeName: "Show everything again"
    closeButton.objectName: "closeSimilar"
    onCloseClicked: root.similar.close()
}
