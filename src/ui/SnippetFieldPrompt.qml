import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Larkspan

// "Fill in snippet": one labelled text field per field of the snippet, "Insert" (the default) and
// "Cancel". Enter inserts, Escape or closing the window cancels. Field names come from the user's
// snippet text, so none is read as markup.
ApplicationWindow {
    id: dialog

    required property SnippetFieldRequest request

    readonly property int margin: 20

    title: "Larkspan"
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    width: content.implicitWidth + 2 * margin
    height: content.implicitHeight + 2 * margin
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    function values() {
        const out = []
        for (let i = 0; i < fields.count; ++i)
            out.push(fields.itemAt(i).value)
        return out
    }
    function insert() { request.insert(values()) }

    onClosing: request.cancel()

    FocusScope {
        anchors.fill: parent
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: message.text

        Keys.onEscapePressed: dialog.request.cancel()
        Keys.onReturnPressed: dialog.insert()
        Keys.onEnterPressed: dialog.insert()

        ColumnLayout {
            id: content
            x: dialog.margin
            y: dialog.margin
            width: Math.max(300, implicitWidth)
            spacing: Theme.largeSpacing

            Label {
                id: message
                objectName: "message"
                text: "Fill in snippet"
                textFormat: Text.PlainText
                font.bold: true
            }
            Label {
                objectName: "informativeText"
                text: "Larkspan will insert the snippet with these values."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.maximumWidth: 360
            }

            Repeater {
                id: fields
                model: dialog.request.names

                ColumnLayout {
                    id: field
                    required property string modelData
                    required property int index
                    readonly property string value: input.text
                    spacing: Theme.tightSpacing

                    Label {
                        text: field.modelData
                        textFormat: Text.PlainText
                        font.pointSize: Theme.smallSize
                    }
                    TextField {
                        id: input
                        objectName: "field" + field.index
                        Layout.preferredWidth: 260
                        focus: field.index === 0
                        Accessible.name: field.modelData
                        Component.onCompleted: if (field.index === 0) forceActiveFocus()
                    }
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: Theme.spacing
                spacing: Theme.spacing
                ProminentButton {
                    objectName: "insert"
                    text: "Insert"
                    prominent: true
                    Accessible.name: text
                    onClicked: dialog.insert()
                }
                Button {
                    objectName: "cancel"
                    text: "Cancel"
                    Accessible.name: text
                    onClicked: dialog.request.cancel()
                }
            }
        }
    }
}
