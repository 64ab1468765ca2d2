import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// One snippet in the Snippets tab: the keyword chip, up to two lines of the text (placeholders as
// written), and "Copied" for a moment after it was chosen, or while hovered or focused the edit
// and delete buttons. A click anywhere else, Enter or Space chooses it. The texts are the user's
// own, so none is read as markup.
FocusScope {
    id: row

    property string keyword
    property string text
    property bool isCopied: false
    property string accessibleLabel

    signal chosen()
    signal editRequested()
    signal deleteRequested()

    readonly property bool showButtons: !isCopied && (hover.hovered || row.activeFocus)

    implicitHeight: content.implicitHeight + 2 * Theme.cardPadding
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Accessible.description: "Press to paste"
    Accessible.onPressAction: row.chosen()
    // The named assistive actions besides pressing (NamedActionsAccessible), and the buttons the
    // keys reach inside the row, which a screen reader finds under it.
    readonly property list<string> accessibleActionNames: ["Edit", "Delete"]
    property list<Item> accessibleParts: [buttons]
    signal accessibleActionTriggered(string name)
    onAccessibleActionTriggered: (name) => {
        if (name === "Edit")
            row.editRequested()
        else if (name === "Delete")
            row.deleteRequested()
    }

    Keys.onReturnPressed: row.chosen()
    Keys.onEnterPressed: row.chosen()
    Keys.onSpacePressed: row.chosen()

    HoverHandler { id: hover }

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: hover.hovered ? Theme.faded(Theme.tint, 0.12) : Theme.faded(row.palette.text, 0.05)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            row.forceActiveFocus()
            row.chosen()
        }
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.cardPadding
        spacing: Theme.largeSpacing

        Rectangle {
            objectName: "keywordChip"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: chip.implicitWidth + 14
            implicitHeight: chip.implicitHeight + Theme.spacing
            radius: Theme.smallRadius
            color: Theme.faded(Theme.teal, 0.18)
            Label {
                id: chip
                anchors.centerIn: parent
                text: row.keyword
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pointSize: Theme.smallSize
                font.weight: Font.DemiBold
                color: Theme.teal
            }
        }

        Label {
            objectName: "snippetText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: row.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Label {
            objectName: "copied"
            visible: row.isCopied
            text: "✓ Copied"
            textFormat: Text.PlainText
            color: Theme.green
            font.weight: Font.DemiBold
            font.pointSize: Theme.smallSize
        }

        RowLayout {
            id: buttons
            visible: row.showButtons
            spacing: Theme.spacing
            ToolButton {
                objectName: "edit"
                text: "Edit"
                icon.name: "document-edit"
                icon.source: Theme.iconUrl("document-edit", palette.buttonText)
                display: AbstractButton.IconOnly
                flat: true
                activeFocusOnTab: true
                Accessible.name: "Edit snippet " + row.keyword
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: row.editRequested()
            }
            ToolButton {
                objectName: "delete"
                text: "Delete"
                icon.name: "edit-delete"
                icon.source: Theme.iconUrl("edit-delete", palette.buttonText)
                display: AbstractButton.IconOnly
                flat: true
                activeFocusOnTab: true
                Accessible.name: "Delete snippet " + row.keyword
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: row.deleteRequested()
            }
        }
    }
}
