import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// What the similar listing shows, and the way back to the whole history.
Rectangle {
    id: root

    required property SimilarSearch similar

    readonly property color accent: palette.highlight

    implicitHeight: row.implicitHeight + 12
    radius: 8
    color: Qt.rgba(accent.r, accent.g, accent.b, 0.12)
    Accessible.role: Accessible.Grouping
    Accessible.name: similar.barText

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 6

        Image {
            source: "image://symbol/sparkles/" + root.accent
            sourceSize: Qt.size(28, 28)
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Accessible.ignored: true
        }
        Label {
            objectName: "similarText"
            Layout.fillWidth: true
            Layout.minimumWidth: 4
            text: root.similar.barText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pointSize: Math.max(9, Qt.application.font.pointSize * 0.86)
        }
        AbstractButton {
            objectName: "closeSimilar"
            implicitWidth: 16
            implicitHeight: 16
            focusPolicy: Qt.TabFocus
            Accessible.name: "Show everything again"
            contentItem: Image {
                sourceSize: Qt.size(32, 32)
                source: "image://symbol/xmark.circle.fill/" + palette.mid
            }
            onClicked: root.similar.close()
        }
    }
}
