import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The "Shortcuts and tips" screen. `help` is the ShortcutsHelpModel; `closed` is Done or Escape.
ColumnLayout {
    id: root

    required property QtObject help
    signal closed()

    spacing: Theme.largeSpacing
    implicitWidth: Theme.contentWidth
    Keys.onEscapePressed: root.closed()

    // The keys, when the help shows: on Done, with its focus ring.
    function takeFocus() {
        done.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: qsTr("Shortcuts and tips")
            font.weight: Font.DemiBold
            font.pointSize: Theme.headingSize
            Layout.fillWidth: true
        }
        SmallButton {
            id: done
            objectName: "doneButton"
            text: qsTr("Done")
            Accessible.name: text
            onClicked: root.closed()
        }
    }
    Repeater {
        model: root.help.rows
        delegate: HelpRowView {
            required property var modelData
            Layout.fillWidth: true
            row: modelData
            help: root.help
        }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.mid
    }
    Label {
        objectName: "footer"
        Layout.fillWidth: true
        text: root.help.footer
        wrapMode: Text.Wrap
        opacity: 0.7
        font.pointSize: Theme.footnoteSize
    }
}
