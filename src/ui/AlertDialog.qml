import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Larkspan

// A question in a window of its own: the bold message, the explanation, for some questions a pick
// list and a check box, and the buttons in the given order with the first as the default. Enter
// gives the focused button (the default one at the start), Escape or closing the window answers
// -1. Texts may quote names and text from other programs, so none is read as markup.
ApplicationWindow {
    id: dialog

    required property PromptRequest request

    readonly property int margin: 20
    readonly property int iconSide: 32
    // Wide enough for the buttons in one row, never narrower than a comfortable reading width.
    readonly property int contentWidth: Math.max(400, buttonRow.implicitWidth)

    title: "Larkspan"
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    width: contentWidth + 2 * margin
    height: content.implicitHeight + 2 * margin
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    function finish(button) {
        request.answer(button, choiceList.currentIndex, checkBox.checked)
    }

    onClosing: finish(-1)

    // The focus frame shows from the start, as after a Tab, so the keyboard user sees where Enter goes.
    onActiveChanged: {
        if (active && !focusShown) {
            focusShown = true
            const first = buttonRepeater.itemAt(0)
            if (first)
                first.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    property bool focusShown: false

    FocusScope {
        id: keys
        anchors.fill: parent
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.request.message

        Keys.onEscapePressed: dialog.close()
        Keys.onReturnPressed: keys.pressEnter()
        Keys.onEnterPressed: keys.pressEnter()

        function pressEnter() {
            const focused = dialog.activeFocusItem
            if (focused && focused.buttonIndex !== undefined)
                dialog.finish(focused.buttonIndex)
            else
                dialog.finish(0)
        }

        Column {
            id: content
            x: dialog.margin
            y: dialog.margin
            width: dialog.contentWidth
            spacing: 18

            Row {
                spacing: Theme.padding
                width: parent.width

                Rectangle {
                    id: icon
                    objectName: "icon"
                    width: dialog.iconSide
                    height: dialog.iconSide
                    radius: width / 2
                    color: dialog.request.style === PromptRequest.Warning ? Theme.orange : Theme.blue
                    Accessible.ignored: true

                    Text {
                        anchors.centerIn: parent
                        text: dialog.request.style === PromptRequest.Warning ? "!" : "i"
                        textFormat: Text.PlainText
                        color: "white"
                        font.bold: true
                        font.pixelSize: Math.round(parent.width * 0.625)
                    }
                }

                Column {
                    id: texts
                    width: parent.width - icon.width - parent.spacing
                    spacing: Theme.largeSpacing

                    Label {
                        objectName: "message"
                        width: parent.width
                        text: dialog.request.message
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Label {
                        objectName: "informativeText"
                        width: parent.width
                        visible: text.length > 0
                        text: dialog.request.informativeText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Column {
                        objectName: "choice"
                        visible: dialog.request.hasChoice
                        width: parent.width
                        spacing: Theme.smallSpacing
                        topPadding: Theme.tightSpacing

                        Label {
                            id: choiceLabel
                            objectName: "choiceLabel"
                            width: parent.width
                            text: dialog.request.choiceLabel
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pointSize: Theme.smallSize
                        }
                        ChoiceBox {
                            id: choiceList
                            objectName: "choiceList"
                            width: Math.min(parent.width, 300)
                            model: dialog.request.choiceItems
                            currentIndex: dialog.request.selectedItem
                            Accessible.name: dialog.request.choiceLabel
                            // The text field the style puts inside the drop-down carries the drop-down's name.
                            Binding { target: choiceList.contentItem; property: "Accessible.name"; value: choiceList.Accessible.name }
                            // A closed list would keep Enter to itself; it answers like the rest
                            // of the window. An open list takes it to pick the row.
                            Keys.onReturnPressed: (event) => choiceList.enter(event)
                            Keys.onEnterPressed: (event) => choiceList.enter(event)
                            function enter(event) {
                                if (popup.visible)
                                    event.accepted = false
                                else
                                    keys.pressEnter()
                            }
                            delegate: ItemDelegate {
                                id: row
                                required property string modelData
                                required property int index
                                width: choiceList.width
                                highlighted: choiceList.highlightedIndex === index
                                contentItem: Label {
                                    text: row.modelData
                                    textFormat: Text.PlainText
                                    color: row.highlighted ? row.palette.highlightedText : row.palette.text
                                    elide: Text.ElideRight
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                        }
                        CheckBox {
                            id: checkBox
                            objectName: "checkBox"
                            leftPadding: 0  // in line with the list above it
                            visible: dialog.request.checkBoxText.length > 0
                            text: dialog.request.checkBoxText
                            Accessible.name: text
                        }
                    }
                }
            }

            Row {
                id: buttonRow
                objectName: "buttons"
                x: parent.width - width
                spacing: Theme.spacing
                layoutDirection: Qt.LeftToRight

                Repeater {
                    id: buttonRepeater
                    model: dialog.request.buttons

                    ProminentButton {
                        required property string modelData
                        required property int index
                        readonly property int buttonIndex: index
                        objectName: "button" + index
                        text: modelData
                        // The default button is drawn in the accent colour.
                        prominent: index === 0
                        Accessible.name: modelData
                        onClicked: dialog.finish(index)
                    }
                }
            }
        }
    }
}
