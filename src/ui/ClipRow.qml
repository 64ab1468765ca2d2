import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// One entry of the history list. `row` (ClipRowData) holds everything it shows; it changes
// nothing itself and reports what the user asked for through its signals.
Control {
    id: root

    required property var row
    // The row clock's time: only the subtitle follows it.
    property date now: new Date()
    // The small picture of a picture entry ("image://thumbnail/<id>"), when the window has one.
    property url thumbnail
    // The AI menu has entries (the window passes the entry's AI actions).
    property bool offersAI: row.hasAIMenu
    // The window's selection, and the confirmation of a choice the window only copied.
    property bool isSelected: false
    property bool isCopied: false
    property string copiedLabel

    // Chosen by a click or a press; `modifiers` are those of that event (with Alt the window masks
    // private details), not the keys held by the time the window handles it.
    signal chosen(int modifiers)
    signal pinToggled()
    signal previewRequested()
    signal noteRequested()
    signal deleteRequested()
    // A secondary click or the menu key: the window builds the context menu and opens it here.
    signal contextMenuRequested(real x, real y)
    signal aiMenuRequested(Item anchor)
    // A drag began: the window starts it with what the entry carries.
    signal dragRequested()

    readonly property bool hovering: hovered
    // Longer than any press a person holds on purpose (an hour): no press on a row is a long press.
    readonly property real heldClickSeconds: 3600

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: Theme.cardPadding
    implicitWidth: Theme.contentWidth
    implicitHeight: Math.max(Theme.leadingSize + 2 * Theme.cardPadding,
                             content.implicitHeight + topPadding + bottomPadding)

    Accessible.role: Accessible.Button
    Accessible.name: row.accessibleLabel
    Accessible.description: row.accessibleHint
    Accessible.selected: root.isSelected
    Accessible.onPressAction: root.chosen(Qt.NoModifier)
    // The named assistive actions besides pressing (NamedActionsAccessible), in this order:
    // "Preview", "Pin" or "Unpin", "Add note" or "Edit note", "Delete".
    readonly property list<string> accessibleActionNames: row.accessibleActions
    // Controls the row holds besides itself that assistive technologies still reach.
    property list<Item> accessibleParts
    signal accessibleActionTriggered(string name)
    onAccessibleActionTriggered: (name) => {
        switch (accessibleActionNames.indexOf(name)) {
        case 0: root.previewRequested(); break
        case 1: root.pinToggled(); break
        case 2: root.noteRequested(); break
        case 3: root.deleteRequested(); break
        }
    }

    background: Rectangle {
        radius: Theme.cardRadius
        color: (root.hovering || root.isSelected) ? Theme.faded(Theme.tint, 0.12)
                                                     : Theme.faded(root.palette.text, 0.05)
        border.width: root.isSelected ? 1.5 : 0
        border.color: Theme.faded(Theme.tint, 0.6)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    // A click is a click however long the button is held, as in any desktop list: a slow click,
    // or one whose release the X server stamps late on a busy machine, still chooses the row (or
    // opens its menu). A TapHandler counts a press held past its long-press time as no tap at all.
    TapHandler {
        id: leftTap
        acceptedButtons: Qt.LeftButton
        longPressThreshold: root.heldClickSeconds
        onTapped: root.chosen(leftTap.point.modifiers)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        longPressThreshold: root.heldClickSeconds
        onTapped: (point) => root.contextMenuRequested(point.position.x, point.position.y)
    }
    DragHandler {
        id: drag
        target: null
        onActiveChanged: if (active) root.dragRequested()
    }

    contentItem: RowLayout {
        id: content
        spacing: Theme.largeSpacing

        // The icon, thumbnail or colour swatch.
        Item {
            objectName: "leadingIcon"
            Layout.preferredWidth: Theme.leadingSize
            Layout.preferredHeight: Theme.leadingSize
            Layout.alignment: Qt.AlignVCenter

            Image {
                id: thumbnailImage
                objectName: "thumbnail"
                anchors.fill: parent
                visible: root.row.showsThumbnail && status !== Image.Error
                source: root.row.showsThumbnail ? root.thumbnail : ""
                sourceSize: Qt.size(2 * Theme.leadingSize, 2 * Theme.leadingSize)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                clip: true
            }
            Rectangle {
                objectName: "swatch"
                anchors.fill: parent
                visible: !root.row.showsThumbnail && root.row.hasSwatch
                radius: Theme.stripRadius
                color: root.row.hasSwatch ? root.row.swatch : "transparent"
                border.width: 1
                border.color: Theme.faded(root.palette.text, 0.2)
            }
            Rectangle {
                objectName: "kindSymbol"
                anchors.fill: parent
                // Also in place of a picture that could not be read.
                visible: (!root.row.showsThumbnail || thumbnailImage.status === Image.Error) && !root.row.hasSwatch
                radius: Theme.stripRadius
                color: Theme.faded(root.row.kindColor, 0.16)
                Image {
                    anchors.centerIn: parent
                    width: Theme.leadingSize / 2
                    height: Theme.leadingSize / 2
                    sourceSize: Qt.size(width, height)
                    source: Theme.symbolUrl(root.row.symbol, root.row.kindColor)
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.textSpacing

            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: root.row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: root.row.monospaced ? "monospace" : root.font.family
                font.pointSize: root.font.pointSize
            }
            RowLayout {
                visible: root.row.pictureLine.length > 0
                spacing: Theme.tightSpacing
                Layout.fillWidth: true
                Accessible.name: root.row.pictureSpoken
                Image {
                    Layout.preferredWidth: Theme.tinyIconSize
                    Layout.preferredHeight: Theme.tinyIconSize
                    sourceSize: Qt.size(Theme.tinyIconSize, Theme.tinyIconSize)
                    source: root.row.pictureSymbol.length > 0
                            ? Theme.symbolUrl(root.row.pictureSymbol, root.palette.text) : ""
                }
                Label {
                    objectName: "pictureLine"
                    Layout.fillWidth: true
                    text: root.row.pictureLine
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pointSize: Theme.footnoteSize
                }
            }
            Label {
                objectName: "subtitle"
                Layout.fillWidth: true
                text: root.row.subtitle(root.now)
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                opacity: 0.7
                font.pointSize: Theme.caption2Size
            }
        }

        // The confirmation, the hover controls, or the pin and the number badge.
        Item {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: Math.max(copied.opacity > 0 ? copied.implicitWidth : 0,
                                    hoverControls.opacity > 0 ? hoverControls.implicitWidth : 0,
                                    resting.opacity > 0 ? resting.implicitWidth : 0)
            implicitHeight: 24

            RowLayout {
                id: copied
                objectName: "copiedLabel"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.tightSpacing
                opacity: root.isCopied ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                Image {
                    Layout.preferredWidth: Theme.smallIconSize
                    Layout.preferredHeight: Theme.smallIconSize
                    sourceSize: Qt.size(Theme.smallIconSize, Theme.smallIconSize)
                    source: Theme.symbolUrl("checkmark.circle.fill", Theme.green)
                }
                Label {
                    text: root.copiedLabel
                    textFormat: Text.PlainText
                    color: Theme.green
                    font.pointSize: Theme.footnoteSize
                    font.weight: Font.DemiBold
                }
            }

            RowLayout {
                id: hoverControls
                objectName: "hoverControls"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.smallSpacing
                opacity: !root.isCopied && root.hovering ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

                AbstractButton {
                    objectName: "pinButton"
                    implicitWidth: 24
                    implicitHeight: 22
                    focusPolicy: Qt.NoFocus
                    ToolTip.visible: hovered
                    ToolTip.text: root.row.pinTooltip
                    Accessible.name: root.row.pinTooltip
                    background: Rectangle { radius: height / 2; color: Theme.faded(Theme.orange, 0.15) }
                    contentItem: Item {
                        Image {
                            anchors.centerIn: parent
                            width: Theme.smallIconSize
                            height: Theme.smallIconSize
                            sourceSize: Qt.size(width, height)
                            source: Theme.symbolUrl(root.row.pinSymbol, Theme.orange)
                        }
                    }
                    onClicked: root.pinToggled()
                }
                AbstractButton {
                    id: aiButton
                    objectName: "aiButton"
                    visible: root.offersAI
                    focusPolicy: Qt.NoFocus
                    leftPadding: Theme.spacing
                    rightPadding: Theme.spacing
                    topPadding: Theme.tightSpacing
                    bottomPadding: Theme.tightSpacing
                    Accessible.name: "AI"
                    background: Rectangle { radius: height / 2; color: Theme.faded(Theme.purple, 0.18) }
                    contentItem: RowLayout {
                        spacing: 3
                        Image {
                            Layout.preferredWidth: Theme.tinyIconSize
                            Layout.preferredHeight: Theme.tinyIconSize
                            sourceSize: Qt.size(Theme.tinyIconSize, Theme.tinyIconSize)
                            source: Theme.symbolUrl("sparkles", Theme.purple)
                        }
                        Label {
                            text: "AI"
                            color: Theme.purple
                            font.pointSize: Theme.footnoteSize
                            font.weight: Font.DemiBold
                        }
                    }
                    onClicked: root.aiMenuRequested(aiButton)
                }
            }

            RowLayout {
                id: resting
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.smallSpacing
                opacity: !root.isCopied && !root.hovering ? 1 : 0
                visible: opacity > 0
                Image {
                    objectName: "pinnedMark"
                    visible: root.row.pinned
                    Layout.preferredWidth: Theme.smallIconSize
                    Layout.preferredHeight: Theme.smallIconSize
                    sourceSize: Qt.size(Theme.smallIconSize, Theme.smallIconSize)
                    source: Theme.symbolUrl("pin.fill", Theme.orange)
                }
                Label {
                    objectName: "badge"
                    visible: root.row.badge.length > 0
                    text: root.row.badge
                    textFormat: Text.PlainText
                    opacity: 0.5
                    font.pointSize: Theme.caption2Size
                    ToolTip.visible: badgeHover.hovered && visible
                    ToolTip.text: root.row.badgeTooltip
                    HoverHandler { id: badgeHover }
                }
            }
        }
    }

    Keys.onMenuPressed: root.contextMenuRequested(width / 2, height / 2)
}
