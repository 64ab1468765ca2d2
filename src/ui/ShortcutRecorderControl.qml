import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The trailing control of a shortcut row: the shortcut on a button (click, then press the new
// keys; Escape cancels), a Reset link when it is not the standard one, and the last refusal.
ColumnLayout {
    id: control

    property ShortcutRecorder recorder

    spacing: 3
    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
    // The button keeps its full size; the row's title wraps instead.
    Layout.minimumWidth: implicitWidth

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: Theme.spacing
        // A button drawn as a link: a screen reader presses it as any other button.
        AbstractButton {
            id: reset
            objectName: "shortcutReset"
            visible: control.recorder !== null && control.recorder.resetShown
            padding: 0
            hoverEnabled: true
            contentItem: Label {
                text: "Reset"
                color: Theme.tint
                font.pointSize: Theme.captionSize
                font.underline: reset.hovered || reset.activeFocus
                Accessible.ignored: true
            }
            Accessible.name: control.recorder ? control.recorder.resetAccessibleName : ""
            ToolTip.visible: hovered
            ToolTip.text: control.recorder ? control.recorder.resetHelp : ""
            onClicked: control.recorder.reset()
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
        ProminentButton {
            id: main
            objectName: "shortcutRecorder"
            text: control.recorder ? control.recorder.buttonText : ""
            // The keys in a fixed-width face; the prompt while recording in the ordinary one.
            font.family: control.recorder && control.recorder.recording ? Qt.application.font.family : "monospace"
            font.pointSize: Theme.captionSize
            Layout.minimumWidth: implicitWidth
            prominent: control.recorder !== null && control.recorder.recording
            Accessible.name: control.recorder ? control.recorder.accessibleName : ""
            Accessible.description: control.recorder ? control.recorder.accessibleValue : ""
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: control.recorder ? control.recorder.help : ""
            onClicked: control.recorder.click(main.Window.window)
        }
    }
    // Said as it shows, while the keys are still being recorded.
    AlertText {
        objectName: "shortcutRefusal"
        visible: control.recorder !== null && control.recorder.message.length > 0
        Layout.alignment: Qt.AlignRight
        Layout.maximumWidth: 170
        text: control.recorder ? control.recorder.message : ""
        horizontalAlignment: Text.AlignRight
    }
}
