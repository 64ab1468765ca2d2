import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The settings screen in the popover: a header with Back, the page picker, the chosen page's
// sections in a scroll area up to 400 high (less on a short screen), and the footer under it. A new
// one is made each time the settings open, so its messages go when they close.
ColumnLayout {
    id: root

    required property WindowRoute route
    required property SettingsServices services

    spacing: Theme.largeSpacing
    // How much the page's scroll area grows past its least height where the screen has room.
    readonly property int stretch: settingsScreen.pageAreaHeight - settingsScreen.pageAreaMinimumHeight

    SettingsScreen {
        id: settingsScreen
        route: root.route
        services: root.services
        onPageChanged: flick.contentY = 0
    }

    // "Add app…" on the Pasting and Privacy pages.
    AppPickerPopup {
        screen: settingsScreen
        parent: root
        x: 0
        y: 40
        width: root.width
    }

    // Keys the focused control leaves unused scroll the page (its texts below the last control
    // too).
    Keys.onPressed: (event) => pageKeys.handle(event)
    ScrollKeys {
        id: pageKeys
        area: flick
    }

    // The keys, when the settings show: on the tab of the page shown, with its focus ring (Tab goes
    // on into the page).
    function takeFocus() {
        const tab = pages.itemAt(pages.currentIndex)
        if (!tab)
            return false
        tab.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    RowLayout {
        Layout.fillWidth: true
        ToolButton {
            id: back
            objectName: "settingsBack"
            text: "Back"
            icon.source: Theme.iconUrl("go-previous", Theme.tint)
            icon.color: "transparent"
            palette.buttonText: Theme.tint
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
            // A button made in slices (the screen is made that way when first shown) may go in
            // before the others and move the bar's current index past the page: the bar marks the
            // page shown again.
            onItemAdded: pages.currentIndex = Qt.binding(() => settingsScreen.page)
            PageTab {
                id: pageTab
                objectName: "settingsPageTab"
                required property string modelData
                required property int index
                // "&" would underline the next letter as a mnemonic.
                text: modelData.replace("&", "&&")
                font.pointSize: Theme.captionSize
                Accessible.name: modelData
                onClicked: settingsScreen.page = index
            }
        }
    }

    Flickable {
        id: flick
        objectName: "settingsPageArea"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: settingsScreen.pageAreaMinimumHeight
        Layout.maximumHeight: settingsScreen.pageAreaHeight
        clip: true
        contentWidth: width
        contentHeight: pageColumn.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: qsTr("Scroll the page") }

        ColumnLayout {
            id: pageColumn
            x: 2
            width: flick.width - 4
            spacing: Theme.sectionSpacing

            Repeater {
                model: settingsScreen.sections
                ColumnLayout {
                    id: section
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: Theme.smallSpacing
                    Label {
                        leftPadding: Theme.smallSpacing
                        text: section.modelData.heading
                        textFormat: Text.PlainText
                        font.pointSize: Theme.smallCaptionSize
                        font.weight: Font.DemiBold
                        color: Theme.secondary
                        Accessible.role: Accessible.Heading
                    }
                    Rectangle {
                        id: box
                        readonly property bool selfCheck: section.modelData.isSelfCheck === true
                        Layout.fillWidth: true
                        implicitHeight: selfCheck ? selfCheckBox.implicitHeight : lines.implicitHeight
                        radius: Theme.sectionRadius
                        color: Theme.fill
                        Column {
                            id: lines
                            visible: !box.selfCheck
                            width: parent.width
                            Repeater {
                                model: box.selfCheck ? null : section.modelData
                                SettingsLineItem { screen: settingsScreen }
                            }
                        }
                        Loader {
                            id: selfCheckBox
                            width: parent.width
                            active: box.selfCheck
                            sourceComponent: Component {
                                SelfCheckSection { check: section.modelData }
                            }
                        }
                    }
                    Label {
                        // A line under the section (the maker's, under Help).
                        readonly property string footnote: section.modelData.footnote || ""
                        visible: footnote.length > 0
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.tightSpacing
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: footnote
                        textFormat: Text.PlainText
                        color: Theme.secondary
                        font.pointSize: Theme.captionSize
                    }
                }
            }
        }
    }

    // Always in sight, under the page.
    RowLayout {
        objectName: "settingsFooter"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.tightSpacing
        Layout.rightMargin: Theme.tightSpacing
        Label {
            text: settingsScreen.footerText
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pointSize: Theme.captionSize
        }
        Item { Layout.fillWidth: true }
        Button {
            text: "Quit Larkspan"
            font.pointSize: Theme.captionSize
            Accessible.name: "Quit Larkspan"
            onClicked: settingsScreen.quit()
        }
    }
}
