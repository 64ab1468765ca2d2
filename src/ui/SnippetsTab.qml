import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The Snippets tab of the popover: the snippets matching the window's search text, grouped by
// folder, with "New snippet", "Import…" and the status line; or, while one is edited, the editor
// alone. A self-contained item: the host window places it, forwards its search text to
// tab.query and answers importRequested() with tab.importFile(url). Everything it shows comes
// from SnippetsTabState; it changes nothing itself.
Item {
    id: root

    required property SnippetsTabState tab
    // The host shows a file picker ("Choose an Espanso (.yml), TextExpander (.textexpander) or CSV
    // file") and hands the chosen file to tab.importFile().
    signal importRequested()

    implicitWidth: 440
    implicitHeight: listPage.implicitHeight
    // The height the list page or the editor would take, the least the tab shrinks to on a short
    // screen (its list or its form scrolls), and the difference.
    readonly property int naturalHeight: root.tab.editing ? editorPage.implicitHeight : listPage.implicitHeight
    readonly property int leastHeight: Math.min(naturalHeight, 150)
    readonly property int stretch: naturalHeight - leastHeight

    ColumnLayout {
        id: listPage
        objectName: "listPage"
        anchors.fill: parent
        visible: !root.tab.editing
        spacing: Theme.spacing

        AlertText {
            objectName: "saveProblem"
            Layout.fillWidth: true
            Layout.minimumHeight: implicitHeight
            visible: text.length > 0
            text: root.tab.saveProblem
            font.pointSize: Theme.smallSize
        }

        ListView {
            id: list
            objectName: "snippetList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 300
            visible: root.tab.model.count > 0
            clip: true
            spacing: Theme.smallSpacing
            topMargin: Theme.textSpacing
            bottomMargin: Theme.textSpacing
            model: root.tab.model
            focus: true
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            Accessible.role: Accessible.List
            Accessible.name: "Snippets"

            delegate: Item {
                id: slot
                required property int index
                required property bool isHeader
                required property string headerTitle
                required property string keyword
                required property string text
                required property bool isCopied
                required property string accessibleLabel

                width: ListView.view.width
                height: isHeader ? header.implicitHeight : row.implicitHeight

                Label {
                    id: header
                    objectName: "folderHeader"
                    visible: slot.isHeader
                    x: Theme.tightSpacing
                    topPadding: Theme.smallSpacing
                    text: slot.headerTitle
                    textFormat: Text.PlainText
                    font.pointSize: Theme.smallSize
                    font.weight: Font.DemiBold
                    color: root.palette.placeholderText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                SnippetRow {
                    id: row
                    objectName: "snippetRow"
                    visible: !slot.isHeader
                    width: parent.width
                    keyword: slot.keyword
                    text: slot.text
                    isCopied: slot.isCopied
                    accessibleLabel: slot.accessibleLabel
                    focus: slot.ListView.isCurrentItem
                    onChosen: root.tab.choose(slot.index)
                    onEditRequested: root.tab.edit(slot.index)
                    onDeleteRequested: root.tab.remove(slot.index)
                }
            }
        }

        ColumnLayout {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            visible: root.tab.model.count === 0
            spacing: Theme.spacing

            Item { Layout.fillHeight: true }
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: Theme.iconUrl("list-add", Theme.tertiary)
                sourceSize: Qt.size(Theme.emptyIconSize, Theme.emptyIconSize)
                Layout.preferredWidth: Theme.emptyIconSize
                Layout.preferredHeight: Theme.emptyIconSize
                Accessible.ignored: true
            }
            Label {
                objectName: "emptyTitle"
                Layout.alignment: Qt.AlignHCenter
                text: root.tab.emptyTitle
                textFormat: Text.PlainText
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Save text you type often, then paste it here or type its keyword anywhere."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Theme.smallSize
                color: root.palette.placeholderText
            }
            Item { Layout.fillHeight: true }
        }

        RowLayout {
            objectName: "bottomBar"
            Layout.fillWidth: true
            Layout.minimumHeight: implicitHeight
            spacing: Theme.spacing

            Button {
                objectName: "newSnippet"
                text: "New snippet"
                icon.name: "list-add"
                icon.source: Theme.iconUrl("list-add", palette.buttonText)
                Accessible.name: text
                onClicked: root.tab.newSnippet()
            }
            Button {
                objectName: "import"
                text: "Import…"
                Accessible.name: "Import snippets"
                ToolTip.visible: hovered
                ToolTip.text: "From Espanso (.yml), TextExpander (.textexpander) or a CSV file"
                onClicked: root.importRequested()
            }
            Label {
                objectName: "status"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: root.tab.statusText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pointSize: Theme.smallSize * 0.95
                color: root.palette.placeholderText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    SnippetEditor {
        id: editorPage
        objectName: "editorPage"
        anchors.fill: parent
        visible: root.tab.editing
        editor: root.tab.editor
    }
}
