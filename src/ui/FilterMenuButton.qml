import QtQuick
import QtQuick.Controls
import Larkspan

// The search row's filter menu: type, date and (when the history names any) app, each a submenu
// with a check at the current choice, and "Clear filters" while something is chosen.
ToolButton {
    id: root

    required property SearchBars bars

    display: AbstractButton.IconOnly
    icon.source: bars.filterActive ? Theme.iconUrl("view-filter-on", Theme.tint)
                                   : Theme.iconUrl("view-filter", Theme.secondary)
    icon.color: "transparent"
    icon.width: Theme.iconSize
    icon.height: Theme.iconSize
    padding: 2
    focusPolicy: Qt.TabFocus
    Accessible.name: bars.filterAccessibleName
    onClicked: menu.open()

    // The summary names applications: shown as plain text.
    ToolTip {
        id: tip
        visible: root.hovered
        text: root.bars.filterToolTip
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            color: tip.palette.toolTipText
            font: tip.font
        }
    }

    Menu {
        id: menu
        x: root.width - width
        y: root.height

        Menu {
            title: "Type"
            Repeater {
                model: root.bars.kindTitles
                MenuItem {
                    required property string modelData
                    required property int index
                    text: modelData
                    checkable: true
                    checked: root.bars.kindIndex === index
                    icon.source: root.bars.kindSymbols[index]
                                 ? Theme.symbolUrl(root.bars.kindSymbols[index], palette.windowText) : ""
                    icon.color: "transparent"
                    onTriggered: root.bars.chooseKind(index)
                }
            }
        }
        Menu {
            title: "Date"
            Repeater {
                model: root.bars.ageTitles
                MenuItem {
                    required property string modelData
                    required property int index
                    text: modelData
                    checkable: true
                    checked: root.bars.ageIndex === index
                    onTriggered: root.bars.chooseAge(index)
                }
            }
        }
        Menu {
            id: appMenu
            title: "App"
            Repeater {
                model: root.bars.appTitles
                MenuItem {
                    id: appItem
                    required property string modelData
                    required property int index
                    text: modelData
                    checkable: true
                    checked: root.bars.appIndex === index
                    onTriggered: root.bars.chooseApp(index)
                    // Application names are shown as plain text.
                    contentItem: Text {
                        leftPadding: appItem.indicator ? appItem.indicator.width + appItem.spacing : 0
                        text: appItem.text
                        textFormat: Text.PlainText
                        font: appItem.font
                        color: appItem.palette.windowText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
        MenuSeparator {
            visible: root.bars.filterActive
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: "Clear filters"
            visible: root.bars.filterActive
            height: visible ? implicitHeight : 0
            onTriggered: root.bars.clearFilters()
        }
        // The app picker is there only while the history names a source application.
        Component.onCompleted: updateAppMenu()
        function updateAppMenu() {
            const shown = menu.menuAt(2) === appMenu
            if (root.bars.appTitles.length > 0 && !shown)
                menu.insertMenu(2, appMenu)
            else if (root.bars.appTitles.length === 0 && shown)
                menu.takeMenu(2)
        }
        onAboutToShow: updateAppMenu()
    }
}
