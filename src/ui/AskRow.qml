import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The row that offers to ask the model about what is typed: "Ask your clipboard" with the query
// and the Return hint. Disabled while the model works. `search` is the window's query,
// `actions` its action runner.
AbstractButton {
    id: row

    required property WindowQuery search
    required property ActionRunner actions
    readonly property color purple: "#9141ac"

    enabled: !actions.isWorking
    focusPolicy: Qt.TabFocus
    padding: 8
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: "Ask your clipboard: " + search.query
    onClicked: actions.ask()
    Keys.onReturnPressed: actions.ask()
    Keys.onEnterPressed: actions.ask()

    background: Rectangle {
        radius: 10
        color: Qt.rgba(row.purple.r, row.purple.g, row.purple.b, row.hovered ? 0.16 : 0.09)
        border.width: row.activeFocus ? 1.5 : 0
        border.color: row.palette.highlight
    }

    contentItem: RowLayout {
        spacing: 6
        opacity: row.enabled ? 1 : 0.5
        Image {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            sourceSize: Qt.size(28, 28)
            source: "image://symbol/sparkles/" + row.purple
            Accessible.ignored: true
        }
        Label {
            text: "Ask your clipboard"
            color: row.purple
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "askQuery"
            Layout.fillWidth: true
            text: row.search.query.trim()
            textFormat: Text.PlainText
            elide: Text.ElideRight
            opacity: 0.7
        }
        Label {
            text: "\u21a9"
            opacity: 0.5
            Accessible.ignored: true
        }
    }
}
