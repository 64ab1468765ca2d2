import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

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

    signal chosen()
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
    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: 8
    implicitWidth: 332
    implicitHeight: Math.max(46, content.implicitHeight + topPadding + bottomPadding)

    Accessible.role: Accessible.Button
    Accessible.name: row.accessibleLabel
    Accessible.description: row.accessibleHint
    Accessible.selected: root.isSelected
    Accessible.onPressAction: root.chosen()

    background: Rectangle {
        radius: 10
        color: (root.hovering || root.isSelected) ? root.tint(root.palette.highlight, 0.12)
                                                     : root.tint(root.palette.text, 0.05)
        border.width: root.isSelected ? 1.5 : 0
        border.color: root.tint(root.palette.highlight, 0.6)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: root.chosen()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => root.contextMenuRequested(point.position.x, point.position.y)
    }
    DragHandler {
        id: drag
        target: null
        onActiveChanged: if (active) root.dragRequested()
    }

    contentItem: RowLayout {
        id: content
        spacing: 10

        // The icon, thumbnail or colour swatch.
        Item {
            objectName: "leadingIcon"
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignVCenter

            Image {
                id: thumbnailImage
                objectName: "thumbnail"
                anchors.fill: parent
                visible: root.row.showsThumbnail && status !== Image.Error
                source: root.row.showsThumbnail ? root.thumbnail : ""
                sourceSize: Qt.size(60, 60)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                clip: true
            }
            Rectangle {
                objectName: "swatch"
                anchors.fill: parent
                visible: !root.row.showsThumbnail && root.row.hasSwatch
                radius: 8
                color: root.row.hasSwatch ? root.row.swatch : "transparent"
                border.width: 1
                border.color: root.tint(root.palette.text, 0.2)
            }
            Rectangle {
                objectName: "kindSymbol"
                anchors.fill: parent
                // Also in place of a picture that could not be read.
                visible: (!root.row.showsThumbnail || thumbnailImage.status === Image.Error) && !root.row.hasSwatch
                radius: 8
                color: root.tint(root.row.kindColor, 0.16)
                Image {
                    anchors.centerIn: parent
                    width: 15
                    height: 15
                    sourceSize: Qt.size(30, 30)
                    source: "image://symbol/" + root.row.symbol + "/" + root.row.kindColor
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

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
                spacing: 4
                Layout.fillWidth: true
                Accessible.name: root.row.pictureSpoken
                Image {
                    Layout.preferredWidth: 11
                    Layout.preferredHeight: 11
                    sourceSize: Qt.size(22, 22)
                    source: root.row.pictureSymbol.length > 0
                            ? "image://symbol/" + root.row.pictureSymbol + "/" + root.palette.text : ""
                }
                Label {
                    objectName: "pictureLine"
                    Layout.fillWidth: true
                    text: root.row.pictureLine
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pointSize: root.font.pointSize * 0.88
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
                font.pointSize: root.font.pointSize * 0.8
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
                spacing: 4
                opacity: root.isCopied ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                Image {
                    Layout.preferredWidth: 13
                    Layout.preferredHeight: 13
                    sourceSize: Qt.size(26, 26)
                    source: "image://symbol/checkmark.circle.fill/#2ea043"
                }
                Label {
                    text: root.copiedLabel
                    textFormat: Text.PlainText
                    color: "#2ea043"
                    font.pointSize: root.font.pointSize * 0.88
                    font.weight: Font.DemiBold
                }
            }

            RowLayout {
                id: hoverControls
                objectName: "hoverControls"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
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
                    background: Rectangle { radius: height / 2; color: Qt.rgba(0.902, 0.38, 0, 0.15) }
                    contentItem: Item {
                        Image {
                            anchors.centerIn: parent
                            width: 12
                            height: 12
                            sourceSize: Qt.size(24, 24)
                            source: "image://symbol/" + root.row.pinSymbol + "/#e66100"
                        }
                    }
                    onClicked: root.pinToggled()
                }
                AbstractButton {
                    id: aiButton
                    objectName: "aiButton"
                    visible: root.offersAI
                    focusPolicy: Qt.NoFocus
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    Accessible.name: "AI"
                    background: Rectangle { radius: height / 2; color: Qt.rgba(0.569, 0.255, 0.675, 0.18) }
                    contentItem: RowLayout {
                        spacing: 3
                        Image {
                            Layout.preferredWidth: 11
                            Layout.preferredHeight: 11
                            sourceSize: Qt.size(22, 22)
                            source: "image://symbol/sparkles/#9141ac"
                        }
                        Label {
                            text: "AI"
                            color: "#9141ac"
                            font.pointSize: root.font.pointSize * 0.88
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
                spacing: 6
                opacity: !root.isCopied && !root.hovering ? 1 : 0
                visible: opacity > 0
                Image {
                    objectName: "pinnedMark"
                    visible: root.row.pinned
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    sourceSize: Qt.size(24, 24)
                    source: "image://symbol/pin.fill/#e66100"
                }
                Label {
                    objectName: "badge"
                    visible: root.row.badge.length > 0
                    text: root.row.badge
                    textFormat: Text.PlainText
                    opacity: 0.5
                    font.pointSize: root.font.pointSize * 0.8
                    ToolTip.visible: badgeHover.hovered && visible
                    ToolTip.text: root.row.badgeTooltip
                    HoverHandler { id: badgeHover }
                }
            }
        }
    }

    Keys.onMenuPressed: root.contextMenuRequested(width / 2, height / 2)
}
