import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The one look of the window's notices, bars and cards: on a rounded rectangle of the banner's
// colour, a row of a leading symbol (or a spinner), a title over a line, the banner's small
// buttons and a close button; under that row, whatever the banner adds. Items declared inside a
// Banner go under the line; `trailing` takes the buttons after the texts and `below` the rows
// under the whole row. A compact banner is the thin strip of the search bars.
Rectangle {
    id: banner

    // The banner's colour: its background at `tintOpacity`, and its symbol's.
    property color tint: Theme.text
    property real tintOpacity: 0.07
    // The leading picture (Theme.iconUrl or Theme.symbolUrl); none: no picture.
    property url symbolSource
    property int symbolSize: compact ? Theme.stripIconSize : Theme.iconSize
    // A spinner in place of the symbol.
    property bool busy: false
    property string title
    property string line
    // The line's colour: secondary under a title, else the text's own.
    property color lineColour: title.length > 0 ? Theme.secondary : Theme.text
    property real lineSize: Theme.captionSize
    // One line cut at its end, else as many lines as the line needs.
    property bool lineElides: false
    property int titleWeight: Font.DemiBold
    property real titleSize: Theme.calloutSize
    property real textSpacing: Theme.textSpacing
    // The thin strip: smaller corners and symbol, padded 10 sideways and 6 up and down.
    property bool compact: false
    property int horizontalPadding: compact ? Theme.largeSpacing : Theme.cardPadding
    property int verticalPadding: compact ? Theme.smallSpacing : Theme.cardPadding
    // How the symbol, the texts and the buttons line up in the row.
    property int rowAlignment: Qt.AlignVCenter
    // The least space between the texts and the buttons after them.
    property int buttonsGap: compact ? Theme.smallSpacing : Theme.spacing
    // The close button's accessible name; none: no close button.
    property string closeName

    signal closeClicked()

    property alias titleLabel: titleLabel
    property alias lineLabel: lineLabel
    property alias closeButton: closeButton
    default property alias content: texts.data
    property alias trailing: trailingRow.data
    property alias below: belowColumn.data

    Layout.fillWidth: true
    implicitWidth: Theme.contentWidth
    implicitHeight: column.implicitHeight + 2 * verticalPadding
    radius: compact ? Theme.stripRadius : Theme.cardRadius
    color: Theme.faded(tint, tintOpacity)
    Accessible.role: Accessible.Grouping
    Accessible.name: title.length > 0 ? title : line

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: banner.horizontalPadding
        anchors.rightMargin: banner.horizontalPadding
        anchors.topMargin: banner.verticalPadding
        anchors.bottomMargin: banner.verticalPadding
        spacing: Theme.smallSpacing

        RowLayout {
            id: row
            // Each part keeps its gap to the one before as a margin, so a part with nothing to
            // show leaves no gap.
            readonly property int gap: banner.compact ? Theme.smallSpacing : Theme.spacing
            Layout.fillWidth: true
            spacing: 0

            Image {
                id: symbol
                objectName: "bannerSymbol"
                Layout.alignment: banner.rowAlignment
                visible: !banner.busy && banner.symbolSource.toString().length > 0
                source: visible ? banner.symbolSource : ""
                sourceSize: Qt.size(banner.symbolSize, banner.symbolSize)
                Layout.preferredWidth: banner.symbolSize
                Layout.preferredHeight: banner.symbolSize
                Accessible.ignored: true
            }
            BusySpinner {
                Layout.alignment: banner.rowAlignment
                visible: banner.busy
                Layout.preferredWidth: banner.symbolSize + 2
                Layout.preferredHeight: banner.symbolSize + 2
            }
            ColumnLayout {
                id: texts
                Layout.fillWidth: true
                Layout.minimumWidth: Theme.tightSpacing
                Layout.leftMargin: symbol.visible || banner.busy ? row.gap : 0
                Layout.alignment: banner.rowAlignment
                spacing: banner.textSpacing
                Label {
                    id: titleLabel
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: banner.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: banner.titleSize
                    font.weight: banner.titleWeight
                }
                Label {
                    id: lineLabel
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: banner.line
                    textFormat: Text.PlainText
                    wrapMode: banner.lineElides ? Text.NoWrap : Text.Wrap
                    elide: banner.lineElides ? Text.ElideRight : Text.ElideNone
                    maximumLineCount: banner.lineElides ? 1 : undefined
                    color: banner.lineColour
                    font.pointSize: banner.lineSize
                }
            }
            RowLayout {
                id: trailingRow
                Layout.alignment: banner.rowAlignment
                Layout.leftMargin: implicitWidth > 0 ? banner.buttonsGap : 0
                spacing: Theme.spacing
            }
            AbstractButton {
                id: closeButton
                Layout.alignment: banner.rowAlignment
                Layout.leftMargin: trailingRow.implicitWidth > 0 ? row.gap : banner.buttonsGap
                visible: banner.closeName.length > 0
                implicitWidth: Theme.iconSize
                implicitHeight: Theme.iconSize
                focusPolicy: Qt.TabFocus
                Accessible.name: banner.closeName
                contentItem: Image {
                    sourceSize: Qt.size(Theme.iconSize, Theme.iconSize)
                    source: closeButton.visible ? Theme.symbolUrl("xmark.circle.fill", Theme.mid) : ""
                }
                onClicked: banner.closeClicked()
            }
        }
        ColumnLayout {
            id: belowColumn
            Layout.fillWidth: true
            visible: children.length > 0
            spacing: Theme.smallSpacing
        }
    }
}
