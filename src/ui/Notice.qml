import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One notice under the popover's header: a symbol (or a spinner), a bold title over a smaller
// line, and at most one small button, on a tinted rounded card. Read out as one element.
Rectangle {
    id: notice

    property color tint
    property real tintOpacity: 0.14
    property string symbol
    property bool busy: false
    property string title
    property string line
    property string buttonText

    signal buttonClicked()

    readonly property color textColour: palette.windowText

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: Qt.rgba(tint.r, tint.g, tint.b, tintOpacity)
    Accessible.role: Accessible.StaticText
    Accessible.name: title.length > 0 ? title + ". " + line : line

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Image {
            visible: !notice.busy && notice.symbol.length > 0
            source: visible ? "image://icon/" + notice.symbol + "/" + notice.tint : ""
            sourceSize: Qt.size(16, 16)
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            Accessible.ignored: true
        }
        BusyIndicator {
            visible: notice.busy
            running: visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "noticeTitle"
                Layout.fillWidth: true
                visible: notice.title.length > 0
                text: notice.title
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.95)
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "noticeLine"
                Layout.fillWidth: true
                text: notice.line
                // The storage message may quote a file name or a system's error text.
                textFormat: Text.PlainText
                color: notice.title.length > 0
                       ? Qt.rgba(notice.textColour.r, notice.textColour.g, notice.textColour.b, 0.62)
                       : notice.textColour
                font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
                wrapMode: Text.Wrap
            }
        }
        Item { Layout.minimumWidth: 4 }
        Button {
            objectName: "noticeButton"
            visible: notice.buttonText.length > 0
            text: notice.buttonText
            font.pointSize: Math.max(8, Qt.application.font.pointSize * 0.86)
            topPadding: 3
            bottomPadding: 3
            leftPadding: 8
            rightPadding: 8
            onClicked: notice.buttonClicked()
        }
    }
}
