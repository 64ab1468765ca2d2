import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// One row of the shortcut help or of a command hint: title, keys, the sentence about the current
// state and its control. `row` is a map from ShortcutsHelpModel.rows; `help` the model.
Rectangle {
    id: root

    required property var row
    required property QtObject help

    implicitWidth: Theme.contentWidth
    implicitHeight: layout.implicitHeight + 2 * Theme.cardPadding
    // The row's control that has the keys is shown with the whole row (what it is about).
    readonly property bool shownWithFocus: true
    radius: Theme.cardRadius
    color: Theme.faded(palette.text, 0.06)
    Accessible.role: Accessible.StaticText
    Accessible.name: row.title + ". " + row.keys + ". " + row.detail

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: Theme.cardPadding
        spacing: Theme.largeSpacing

        ColumnLayout {
            // Takes what the control leaves; its texts wrap or elide inside it.
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            spacing: 3
            // The keys go under the title when both do not fit on one line.
            Flow {
                Layout.fillWidth: true
                spacing: Theme.smallSpacing
                Label {
                    width: Math.min(implicitWidth, parent.width)
                    text: root.row.title
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    visible: root.row.keys.length > 0
                    radius: 5
                    color: Theme.faded(palette.text, 0.1)
                    width: keys.implicitWidth + 2 * Theme.smallSpacing
                    height: keys.implicitHeight + 2 * Theme.textSpacing
                    Label {
                        id: keys
                        objectName: "keys"
                        anchors.centerIn: parent
                        text: root.row.keys
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pointSize: Theme.footnoteSize
                    }
                }
            }
            Label {
                objectName: "detail"
                Layout.fillWidth: true
                text: root.row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                opacity: 0.7
                font.pointSize: Theme.footnoteSize
            }
        }
        Switch {
            objectName: "quickPasteSwitch"
            Layout.alignment: Qt.AlignTop
            visible: root.row.kind === "quickPaste" && root.row.control === "toggle"
            checked: root.row.on === true
            Accessible.name: qsTr("Quick paste")
            onToggled: root.help.setQuickPaste(checked)
        }
        SmallButton {
            objectName: "rowButton"
            Layout.alignment: Qt.AlignTop
            visible: root.row.control === "button"
                     && (root.row.kind === "pasteStack" || root.row.kind === "screenshot")
            text: root.row.buttonTitle
            Accessible.name: text
            onClicked: root.row.kind === "pasteStack" ? root.help.toggleStack() : root.help.capture()
        }
    }
}
