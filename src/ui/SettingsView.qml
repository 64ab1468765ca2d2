import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The settings screen in the popover: a header with Back, the page picker, and the chosen page's
// sections in a scroll area 400 high, ending with the footer. A new one is made each time the
// settings open, so its messages go when they close.
ColumnLayout {
    id: root

    required property ContentView content
    required property SettingsServices services
    required property var popover

    spacing: 10

    SettingsScreen {
        id: settingsScreen
        content: root.content
        services: root.services
        onPageChanged: flick.contentY = 0
    }

    // "Add app…" on the Pasting and Privacy pages.
    AppPickerPopup {
        screen: settingsScreen
        popover: root.popover
        parent: root
        x: 0
        y: 40
        width: root.width
    }

    function reveal(item) {
        const p = item.mapToItem(pageColumn, 0, 0)
        if (p.y < flick.contentY)
            flick.contentY = Math.max(0, p.y - 8)
        else if (p.y + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, p.y + item.height - flick.height + 8)
    }

    RowLayout {
        Layout.fillWidth: true
        ToolButton {
            id: back
            objectName: "settingsBack"
            text: "Back"
            icon.source: root.popover.iconUrl("go-previous", root.popover.tintColour)
            icon.color: "transparent"
            palette.buttonText: root.popover.tintColour
            Accessible.name: "Back"
            onClicked: settingsScreen.back()
        }
        Item { Layout.fillWidth: true }
        Label {
            text: "Settings"
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Item { Layout.preferredWidth: back.implicitWidth; height: 1 }
    }

    TabBar {
        id: pages
        objectName: "settingsPages"
        Layout.fillWidth: true
        currentIndex: settingsScreen.page
        Repeater {
            model: settingsScreen.pageTitles
            TabButton {
                required property string modelData
                required property int index
                // "&" would underline the next letter as a mnemonic.
                text: modelData.replace("&", "&&")
                font.pointSize: root.popover.captionSize
                Accessible.name: modelData
                onClicked: settingsScreen.page = index
            }
        }
    }

    Flickable {
        id: flick
        objectName: "settingsPageArea"
        Layout.fillWidth: true
        Layout.preferredHeight: settingsScreen.pageAreaHeight
        clip: true
        contentWidth: width
        contentHeight: pageColumn.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: pageColumn
            x: 2
            width: flick.width - 4
            spacing: 16

            Repeater {
                model: settingsScreen.sections
                ColumnLayout {
                    id: section
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        leftPadding: 6
                        text: section.modelData.heading
                        textFormat: Text.PlainText
                        font.pointSize: root.popover.captionSize * 0.92
                        font.weight: Font.DemiBold
                        color: root.popover.secondaryColour
                        Accessible.role: Accessible.Heading
                    }
                    Rectangle {
                        id: box
                        readonly property bool selfCheck: section.modelData.isSelfCheck === true
                        Layout.fillWidth: true
                        implicitHeight: selfCheck ? selfCheckBox.implicitHeight : lines.implicitHeight
                        radius: 12
                        color: root.popover.fillColour
                        Column {
                            id: lines
                            visible: !box.selfCheck
                            width: parent.width
                            Repeater {
                                model: box.selfCheck ? null : section.modelData
                                SettingsLineItem {
                                    screen: settingsScreen
                                    popover: root.popover
                                    onReveal: (item) => root.reveal(item)
                                }
                            }
                        }
                        Loader {
                            id: selfCheckBox
                            width: parent.width
                            active: box.selfCheck
                            sourceComponent: Component {
                                SelfCheckSection {
                                    check: section.modelData
                                    popover: root.popover
                                    onReveal: (item) => root.reveal(item)
                                }
                            }
                        }
                    }
                    Label {
                        // A line under the section (the maker's, under Help).
                        readonly property string footnote: section.modelData.footnote || ""
                        visible: footnote.length > 0
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: footnote
                        textFormat: Text.PlainText
                        color: root.popover.secondaryColour
                        font.pointSize: root.popover.captionSize
                    }
                }
            }

            RowLayout {
                objectName: "settingsFooter"
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                Label {
                    text: settingsScreen.footerText
                    textFormat: Text.PlainText
                    color: root.popover.secondaryColour
                    font.pointSize: root.popover.captionSize
                }
                Item { Layout.fillWidth: true }
                Button {
                    text: "Quit Larkspan"
                    font.pointSize: root.popover.captionSize
                    Accessible.name: "Quit Larkspan"
                    onClicked: settingsScreen.quit()
                    onActiveFocusChanged: if (activeFocus) root.reveal(this)
                }
            }
        }
    }
}
