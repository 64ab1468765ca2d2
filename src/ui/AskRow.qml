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

    enabled: !actions.isWorking
    focusPolicy: Qt.TabFocus
    padding: Theme.cardPadding
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: "Ask your clipboard: " + search.query
    onClicked: actions.ask()
    Keys.onReturnPressed: actions.ask()
    Keys.onEnterPressed: actions.ask()

    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.faded(Theme.purple, row.hovered ? 0.16 : 0.09)
        border.width: row.activeFocus ? 1.5 : 0
        border.color: Theme.tint
    }

    contentItem: RowLayout {
        spacing: Theme.smallSpacing
        opacity: row.enabled ? 1 : 0.5
        Image {
            Layout.preferredWidth: Theme.stripIconSize
            Layout.preferredHeight: Theme.stripIconSize
            sourceSize: Qt.size(Theme.stripIconSize, Theme.stripIconSize)
            source: Theme.symbolUrl("sparkles", Theme.purple)
            Accessible.ignored: true
        }
        Label {
            text: "Ask your clipboard"
            color: Theme.purple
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
