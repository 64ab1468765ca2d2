import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The card offered while typing in the search field: the help row the words point at, or a way
// into the whole help. `hint` is ShortcutsHelpModel.hintFor(query) (never empty here).
RowLayout {
    id: root

    required property QtObject help
    required property string hint
    signal openHelp()
    signal dismissed()

    // A layout has no palette of its own: the desktop's colours come from here.
    SystemPalette { id: pal }

    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    readonly property var hintRow: help.rows.length >= 0 ? help.hintRow(hint) : ({})

    spacing: 4
    implicitWidth: 332

    HelpRowView {
        Layout.fillWidth: true
        visible: root.hint !== "overview" && root.hintRow.kind !== undefined
        row: root.hintRow.kind !== undefined ? root.hintRow
                                             : ({ kind: "", title: "", keys: "", detail: "", control: "none" })
        help: root.help
    }
    Rectangle {
        Layout.fillWidth: true
        visible: root.hint === "overview"
        radius: 10
        color: root.tint(pal.text, 0.06)
        implicitHeight: overview.implicitHeight + 16
        RowLayout {
            id: overview
            anchors.fill: parent
            anchors.margins: 8
            Image {
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                sourceSize: Qt.size(28, 28)
                source: "image://symbol/questionmark.circle/" + pal.text
            }
            Label {
                text: qsTr("Shortcuts and tips")
                font.weight: Font.Medium
                Layout.fillWidth: true
            }
            SmallButton {
                objectName: "openButton"
                text: qsTr("Open")
                Accessible.name: text
                onClicked: root.openHelp()
            }
        }
    }
    AbstractButton {
        objectName: "closeHint"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 8
        implicitWidth: 16
        implicitHeight: 16
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Stop showing suggestions while I search (turn back on in Settings)")
        Accessible.name: qsTr("Stop showing suggestions")
        contentItem: Image {
            sourceSize: Qt.size(32, 32)
            source: "image://symbol/xmark.circle.fill/" + pal.mid
        }
        onClicked: root.dismissed()
    }
}
