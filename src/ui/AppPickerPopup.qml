import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// Chooses an installed application from the desktop's menu entries: a search field over a list;
// Return or the confirm button takes the highlighted one, Escape cancels.
Popup {
    id: picker

    required property SettingsScreen screen
    readonly property AppPickerModel apps: screen.appPicker

    objectName: "appPicker"
    modal: true
    focus: true
    padding: Theme.largeSpacing
    // Kept inside the window, which keeps inside the screen: on a short screen the list gives way,
    // the buttons stay whole.
    margins: Theme.spacing
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    visible: screen.pickingApp
    // What a screen reader calls the dialog (the popup's own item stands for it).
    readonly property string title: "Choose an app"
    Binding {
        target: picker.contentItem ? picker.contentItem.parent : null
        property: "Accessible.name"
        value: picker.title
    }
    // The control that had the keys when the picker opened ("Add app…"): they go back to it when
    // the picker closes, also by Escape or Cancel, rather than to nothing, with its focus ring
    // drawn as after Tab, so the keyboard user sees where they are.
    property Item opener: null
    onAboutToShow: opener = parent ? parent.Window.activeFocusItem : null
    onOpened: {
        search.text = ""
        list.currentIndex = apps.count > 0 ? 0 : -1
        search.forceActiveFocus()
    }
    // Closed by Escape or a click outside: that is a cancel.
    onClosed: {
        if (screen.pickingApp)
            screen.chooseApp(-1)
        if (opener && opener.visible)
            opener.forceActiveFocus(Qt.TabFocusReason)
        opener = null
    }

    function take() {
        screen.chooseApp(list.currentIndex)
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacing
        Label {
            text: picker.title
            font.bold: true
        }
        TextField {
            id: search
            objectName: "appPickerSearch"
            Layout.fillWidth: true
            placeholderText: "Search apps"
            maximumLength: 200
            Accessible.name: "Search apps"
            onTextEdited: {
                picker.apps.query = text
                list.currentIndex = picker.apps.count > 0 ? 0 : -1
            }
            Keys.onDownPressed: list.incrementCurrentIndex()
            Keys.onUpPressed: list.decrementCurrentIndex()
            Keys.onReturnPressed: picker.take()
            Keys.onEnterPressed: picker.take()
        }
        ListView {
            id: list
            objectName: "appPickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 220
            Layout.minimumHeight: Theme.scaled(48)
            clip: true
            Accessible.role: Accessible.List
            Accessible.name: "Apps"
            // Rows only while the picker shows: a closed picker keeps no hidden rows to destroy
            // with the page (see ChoiceBox).
            model: picker.visible ? picker.apps : null
            keyNavigationWraps: false
            highlightMoveDuration: 0
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: qsTr("Scroll the apps") }
            Keys.onReturnPressed: picker.take()
            Keys.onEnterPressed: picker.take()
            delegate: ItemDelegate {
                required property string name
                required property string appId
                required property string iconName
                required property int index
                width: ListView.view.width
                highlighted: ListView.isCurrentItem
                padding: Theme.smallSpacing
                Accessible.name: name
                // The highlighted app is the one chosen: a screen reader hears it as selected.
                Accessible.role: Accessible.ListItem
                Accessible.selectable: true
                Accessible.selected: highlighted
                contentItem: RowLayout {
                    spacing: Theme.spacing
                    Image {
                        Layout.preferredWidth: Theme.largeIconSize
                        Layout.preferredHeight: Theme.largeIconSize
                        sourceSize: Qt.size(Theme.largeIconSize, Theme.largeIconSize)
                        // Theme names only: a path in a desktop entry is not loaded. A program
                        // whose icon the theme lacks gets the theme's (or the drawn) program icon.
                        source: "image://icon/"
                                + (iconName.length > 0 && iconName.indexOf("/") < 0 && iconName.indexOf(",") < 0
                                   ? iconName + "," : "")
                                + "application-x-executable/" + palette.text
                        Accessible.ignored: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: appId
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: Theme.secondary
                            font.pointSize: Theme.captionSize
                        }
                    }
                }
                onClicked: list.currentIndex = index
                onDoubleClicked: {
                    list.currentIndex = index
                    picker.take()
                }
            }
        }
        Label {
            visible: picker.apps.count === 0
            Layout.fillWidth: true
            text: "No app matches."
            color: Theme.secondary
            font.pointSize: Theme.captionSize
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "appPickerCancel"
                text: "Cancel"
                Accessible.name: "Cancel"
                onClicked: picker.close()
            }
            Item { Layout.fillWidth: true }
            ProminentButton {
                objectName: "appPickerConfirm"
                text: picker.apps.prompt
                prominent: true
                enabled: list.currentIndex >= 0
                Accessible.name: text
                onClicked: picker.take()
            }
        }
    }
}
