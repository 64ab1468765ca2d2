import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The card offered while typing in the search field: the help row the words point at, or a way
// into the whole help. `hint` is ShortcutsHelpModel.hintFor(query) (never empty here).
RowLayout {
    id: root

    required property QtObject help
    required property string hint
    signal openHelp()
    signal dismissed()

    readonly property var hintRow: help.rows.length >= 0 ? help.hintRow(hint) : ({})

    spacing: Theme.tightSpacing
    implicitWidth: Theme.contentWidth

    HelpRowView {
        Layout.fillWidth: true
        visible: root.hint !== "overview" && root.hintRow.kind !== undefined
        row: root.hintRow.kind !== undefined ? root.hintRow
                                             : ({ kind: "", title: "", keys: "", detail: "", control: "none" })
        help: root.help
    }
    Banner {
        Layout.fillWidth: true
        visible: root.hint === "overview"
        tintOpacity: 0.06
        symbolSource: Theme.symbolUrl("questionmark.circle", Theme.text)
        symbolSize: Theme.stripIconSize
        title: qsTr("Shortcuts and tips")
        titleSize: Theme.bodySize
        titleWeight: Font.Medium
        trailing: SmallButton {
            objectName: "openButton"
            text: qsTr("Open")
            Accessible.name: text
            onClicked: root.openHelp()
        }
    }
    AbstractButton {
        objectName: "closeHint"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Theme.cardPadding
        implicitWidth: Theme.iconSize
        implicitHeight: Theme.iconSize
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Stop showing suggestions while I search (turn back on in Settings)")
        Accessible.name: qsTr("Stop showing suggestions")
        contentItem: Image {
            sourceSize: Qt.size(Theme.iconSize, Theme.iconSize)
            source: Theme.symbolUrl("xmark.circle.fill", Theme.mid)
        }
        onClicked: root.dismissed()
    }
}
