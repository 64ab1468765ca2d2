import QtQuick
import QtQuick.Controls
import Larkspan

// A menu built from a MenuModel's entries (the row's context menu, its AI menu, the combine
// bar's bulk menu): actions, separators, submenus and lines of plain text. Choosing an action
// calls `triggered` with its id, which the window hands back to the model.
Menu {
    id: menu

    property var entries: []
    signal triggered(int id)

    onEntriesChanged: fill(menu, entries)

    function clear(target) {
        while (target.count > 0) {
            const item = target.takeItem(0)
            if (item)
                item.destroy()
        }
        while (target.contentChildren.length > 0 && target.menuAt(0)) {
            const sub = target.takeMenu(0)
            if (sub)
                sub.destroy()
        }
    }

    function fill(target, list) {
        clear(target)
        for (let i = 0; i < list.length; ++i) {
            const e = list[i]
            if (e.type === "separator") {
                target.addItem(separatorComponent.createObject(target))
            } else if (e.type === "submenu") {
                const sub = submenuComponent.createObject(target, { title: e.title })
                fill(sub, e.children)
                target.addMenu(sub)
            } else if (e.type === "label") {
                target.addItem(labelComponent.createObject(target, { text: e.title }))
            } else {
                target.addItem(actionComponent.createObject(target, {
                    text: e.title, entryId: e.id, destructive: e.destructive,
                    textColour: e.destructive ? Theme.red : target.palette.windowText,
                    checkable: e.checked, checked: e.checked,
                    symbol: e.symbol
                }))
            }
        }
    }

    Component {
        id: actionComponent
        MenuItem {
            property int entryId: -1
            property bool destructive: false
            property string symbol
            icon.source: symbol.length > 0 && !checkable ? Theme.symbolUrl(symbol, textColour) : ""
            icon.width: Theme.stripIconSize
            icon.height: Theme.stripIconSize
            // A destructive action reads in red.
            property color textColour
            palette.windowText: textColour
            palette.text: textColour
            Accessible.name: text
            onTriggered: menu.triggered(entryId)
        }
    }
    Component {
        id: separatorComponent
        MenuSeparator {}
    }
    Component {
        id: submenuComponent
        Menu {}
    }
    Component {
        id: labelComponent
        MenuItem {
            enabled: false
            // The text is the AI service's own sentence: never read as markup.
            contentItem: Label {
                text: parent.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                leftPadding: Theme.spacing
                rightPadding: Theme.spacing
                opacity: 0.7
            }
        }
    }
}
