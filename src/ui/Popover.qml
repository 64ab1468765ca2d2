import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Larkspan

// The popover: one of five screens (welcome, lock, settings, shortcut help, main content) in a
// frameless tool window 360 wide with 14 of padding. The main content is a column of up to
// seventeen slots in a fixed order; which of them show, and everything they show, comes from the
// window state `content`. Keys go to the window state first; the host hears `closeWanted`.
Window {
    id: window

    required property ContentView content
    // What the rows, the preview, the compare view, the help and the bars bind to (ContentLeaves).
    required property QtObject leaves
    // What the settings screen and the welcome work with.
    required property SettingsServices settingsServices
    // The lock screen's state (none: the history cannot be locked here).
    property LockViewController lockController: null
    // The Snippets tab's state (none: no snippets tab).
    property SnippetsTabState snippetsTab: null

    // The user asked to capture text from the screen (the host starts the capture).
    signal screenTextWanted()
    // The Snippets tab asked for a file to import (the host shows the file picker).
    signal snippetImportWanted()

    // Ask the host to close the popover.
    signal closeWanted()

    // The last sentence for a screen reader (the host sets it); spoken as the window's description
    // changes.
    property string announcement

    readonly property int padding: 14
    readonly property int cardRadius: 10
    readonly property color textColour: palette.windowText
    readonly property color secondaryColour: Qt.rgba(textColour.r, textColour.g, textColour.b, 0.62)
    readonly property color tertiaryColour: Qt.rgba(textColour.r, textColour.g, textColour.b, 0.38)
    readonly property color fillColour: Qt.rgba(textColour.r, textColour.g, textColour.b, 0.07)
    readonly property color tintColour: palette.highlight
    // Fixed colours of the notices: orange for trouble, blue for work in progress.
    readonly property color orange: "#f08a00"
    readonly property color blue: "#2f7de1"
    readonly property real captionSize: Math.max(9, Qt.application.font.pointSize * 0.86)
    readonly property real calloutSize: Math.max(9, Qt.application.font.pointSize * 0.95)

    function iconUrl(name, colour) {
        return "image://icon/" + name + "/" + colour
    }
    function slotShown(slot) {
        return content.visibleSlots.indexOf(slot) >= 0
    }
    function groupPartShown(part) {
        return content.visibleGroupParts.indexOf(part) >= 0
    }
    // The screen that shows: the one the window state routes to, except that a screen whose view
    // is not part of this build yet leaves the main content in its place.
    readonly property int shownScreen: {
        const screen = content.screen
        if (screen === WindowTypes.Screen.welcome && !welcomeSlot.item)
            return WindowTypes.Screen.main
        return screen
    }

    // The host calls this each time it puts the popover on screen.
    function opened() {
        content.windowShown()
        focusSearch()
    }
    function focusSearch() {
        if (shownScreen === WindowTypes.Screen.main && searchField.visible)
            searchField.forceActiveFocus()
        else
            keys.forceActiveFocus()
    }
    function forward(event) {
        const outcome = content.handleKeyEvent(event.key, event.modifiers, event.nativeScanCode, event.text)
        if (outcome === WindowTypes.KeyOutcome.handled) {
            event.accepted = true
        } else if (outcome === WindowTypes.KeyOutcome.closeWindow) {
            event.accepted = true
            window.closeWanted()
        }
    }

    objectName: "popover"
    title: "Larkspan"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 360
    height: frame.implicitHeight
    minimumWidth: width
    maximumWidth: width
    color: palette.window

    onVisibleChanged: if (!visible) content.windowHidden()
    // The window manager may hand over the keyboard only after the popover asked for the search
    // field; the window state says whether the field should have it then.
    onActiveChanged: if (active) content.windowActivated()
    onShownScreenChanged: if (visible) focusSearch()

    // The selected row's menu from the keyboard, wherever the focus is in the window.
    Shortcut {
        sequence: "Shift+F10"
        enabled: window.shownScreen === WindowTypes.Screen.main
        onActivated: list.openSelectedMenu()
    }

    Connections {
        target: window.content
        function onCloseRequested() { window.closeWanted() }
        function onQueryChanged() {
            if (window.snippetsTab)
                window.snippetsTab.query = window.content.query
        }
        function onScrollToRow(row) { list.positionViewAtIndex(row, ListView.Contain) }
        function onSearchFocusedChanged() {
            if (window.content.searchFocused && !searchField.activeFocus)
                window.focusSearch()
        }
        function onSearchFocusWanted() {
            if (!searchField.activeFocus)
                window.focusSearch()
        }
    }

    Rectangle {
        id: frame
        width: parent.width
        implicitHeight: screens.implicitHeight + 2 * window.padding
        color: palette.window
        border.color: palette.mid
        border.width: 1

        FocusScope {
            id: keys
            objectName: "keys"
            anchors.fill: parent
            anchors.margins: window.padding
            focus: true
            Keys.onPressed: (event) => window.forward(event)
            Accessible.role: Accessible.Window
            Accessible.name: "Larkspan"
            Accessible.description: announcementShown
            readonly property string announcementShown: window.announcement

            ColumnLayout {
                id: screens
                width: parent.width
                spacing: 0

                // Screens of other parts of the window, each built when its test starts to hold.
                Loader {
                    id: welcomeSlot
                    objectName: "welcomeScreen"
                    Layout.fillWidth: true
                    visible: window.shownScreen === WindowTypes.Screen.welcome
                    active: window.content.screen === WindowTypes.Screen.welcome
                    sourceComponent: WelcomeView { services: window.settingsServices; popover: window }
                }
                Loader {
                    id: lockSlot
                    objectName: "lockScreen"
                    Layout.fillWidth: true
                    visible: window.shownScreen === WindowTypes.Screen.lock
                    active: window.lockController !== null
                    sourceComponent: LockView {
                        controller: window.lockController
                    }
                }
                Loader {
                    id: settingsSlot
                    objectName: "settingsScreen"
                    Layout.fillWidth: true
                    visible: window.shownScreen === WindowTypes.Screen.settings
                    sourceComponent: SettingsView { content: window.content; services: window.settingsServices; popover: window }
                }
                Loader {
                    id: helpSlot
                    objectName: "helpScreen"
                    Layout.fillWidth: true
                    visible: window.shownScreen === WindowTypes.Screen.help
                    sourceComponent: HelpView {
                        help: window.leaves.help
                        onClosed: window.content.closeHelp()
                    }
                }

                ColumnLayout {
                    id: mainContent
                    objectName: "mainContent"
                    Layout.fillWidth: true
                    visible: window.shownScreen === WindowTypes.Screen.main
                    spacing: 10

                    // 1. The header.
                    RowLayout {
                        objectName: "header"
                        Layout.fillWidth: true
                        spacing: 8
                        visible: window.slotShown(WindowTypes.Slot.header)

                        Image {
                            source: window.iconUrl("edit-paste", window.tintColour)
                            sourceSize: Qt.size(20, 20)
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            Accessible.ignored: true
                        }
                        Label {
                            text: "Larkspan"
                            font.bold: true
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            objectName: "savedCount"
                            text: window.content.savedCountText
                            color: window.secondaryColour
                            font.pointSize: window.captionSize
                        }
                        ToolButton {
                            objectName: "screenTextButton"
                            visible: window.content.canCaptureScreenText
                            display: AbstractButton.IconOnly
                            icon.source: window.iconUrl("insert-text", window.secondaryColour)
                            icon.color: "transparent"
                            focusPolicy: Qt.TabFocus
                            ToolTip.visible: hovered
                            ToolTip.text: "Capture text from the screen"
                            Accessible.name: "Capture text from the screen"
                            onClicked: window.screenTextWanted()
                        }
                        ToolButton {
                            objectName: "helpButton"
                            visible: helpSlot.item !== null
                            display: AbstractButton.IconOnly
                            icon.source: window.iconUrl("help-contents", window.secondaryColour)
                            icon.color: "transparent"
                            focusPolicy: Qt.TabFocus
                            ToolTip.visible: hovered
                            ToolTip.text: "Shortcuts and tips (Ctrl+/)"
                            Accessible.name: "Shortcuts and tips"
                            onClicked: window.content.openHelp()
                        }
                        ToolButton {
                            objectName: "settingsButton"
                            visible: settingsSlot.item !== null
                            display: AbstractButton.IconOnly
                            icon.source: window.iconUrl("preferences-system", window.secondaryColour)
                            icon.color: "transparent"
                            focusPolicy: Qt.TabFocus
                            ToolTip.visible: hovered
                            ToolTip.text: "Settings"
                            Accessible.name: "Settings"
                            onClicked: window.content.openSettings()
                        }
                    }

                    // 2. The tab control.
                    TabBar {
                        id: tabs
                        objectName: "tabControl"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.tabControl)
                        currentIndex: window.content.tab === WindowTypes.Tab.snippets ? 1 : 0
                        Repeater {
                            model: window.content.tabTitles
                            TabButton {
                                required property string modelData
                                required property int index
                                text: modelData
                                focusPolicy: Qt.TabFocus
                                onClicked: window.content.tab = index === 1 ? WindowTypes.Tab.snippets
                                                                            : WindowTypes.Tab.history
                            }
                        }
                    }

                    // 3. Clipboard access denied.
                    Notice {
                        objectName: "accessNotice"
                        visible: window.slotShown(WindowTypes.Slot.accessNotice)
                        tint: window.orange
                        tintOpacity: 0.14
                        symbol: "dialog-warning"
                        title: window.content.accessNoticeTitle
                        line: window.content.accessNoticeText
                    }

                    // 4. Saving or loading the history failed.
                    Notice {
                        objectName: "storageNotice"
                        visible: window.slotShown(WindowTypes.Slot.storageNotice)
                        tint: window.orange
                        tintOpacity: 0.14
                        symbol: "dialog-warning"
                        line: window.content.storageProblem
                        buttonText: window.content.storageDismissable ? "Dismiss" : ""
                        onButtonClicked: window.content.dismissLoadProblem()
                    }

                    // 5. The search by meaning is still reading the history.
                    Notice {
                        objectName: "meaningNotice"
                        visible: window.slotShown(WindowTypes.Slot.meaningNotice)
                        tint: window.blue
                        tintOpacity: 0.12
                        busy: true
                        title: "Getting search by meaning ready"
                        line: window.content.meaningNoticeText
                        buttonText: "Turn off"
                        onButtonClicked: window.content.turnOffMeaningSearch()
                    }

                    // 6. The release notes of a new version.
                    Rectangle {
                        objectName: "whatsNewCard"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.whatsNewCard)
                        implicitHeight: whatsNew.implicitHeight + 16
                        radius: window.cardRadius
                        color: Qt.rgba(window.tintColour.r, window.tintColour.g, window.tintColour.b, 0.1)
                        Accessible.role: Accessible.Grouping
                        Accessible.name: window.content.whatsNewTitle

                        ColumnLayout {
                            id: whatsNew
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 6
                            Label {
                                Layout.fillWidth: true
                                text: window.content.whatsNewTitle
                                textFormat: Text.PlainText
                                font.pointSize: window.calloutSize
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                            }
                            Repeater {
                                model: window.content.whatsNewPoints
                                Label {
                                    required property string modelData
                                    Layout.fillWidth: true
                                    text: modelData
                                    textFormat: Text.PlainText
                                    color: window.secondaryColour
                                    font.pointSize: window.captionSize
                                    wrapMode: Text.Wrap
                                }
                            }
                            RowLayout {
                                Button {
                                    objectName: "gotItButton"
                                    text: "Got it"
                                    highlighted: true
                                    onClicked: window.content.whatsNewGotIt()
                                }
                                Button {
                                    text: "See everything that changed"
                                    flat: true
                                    palette.buttonText: window.tintColour
                                    onClicked: window.content.whatsNewSeeAll()
                                }
                            }
                        }
                    }

                    // 7 to 9: the undo bar, the proposal bar and the snippet offer.
                    Loader {
                        id: undoSlot
                        objectName: "undoBar"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.undoBar) && item !== null
                        sourceComponent: UndoBar { suggestions: window.content.pasteSuggestions }
                    }
                    Loader {
                        id: proposalSlot
                        objectName: "proposalBar"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.proposalBar) && item !== null
                        sourceComponent: ProposalBar { bar: window.content.proposalBar }
                    }
                    Loader {
                        id: snippetOfferSlot
                        objectName: "snippetOffer"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.snippetOffer) && item !== null
                        sourceComponent: SnippetOfferBar { suggestions: window.content.pasteSuggestions }
                    }

                    // 10. The search field.
                    Rectangle {
                        objectName: "searchRow"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.searchField)
                        implicitHeight: searchRow.implicitHeight + 14
                        radius: 9
                        color: window.fillColour
                        border.width: searchField.activeFocus ? 1 : 0
                        border.color: palette.highlight

                        RowLayout {
                            id: searchRow
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            anchors.topMargin: 7
                            anchors.bottomMargin: 7
                            spacing: 6

                            Image {
                                source: window.iconUrl("edit-find", window.secondaryColour)
                                sourceSize: Qt.size(16, 16)
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                Accessible.ignored: true
                            }
                            TextField {
                                id: searchField
                                objectName: "searchField"
                                Layout.fillWidth: true
                                placeholderText: "Search"
                                text: window.content.query
                                background: null
                                padding: 0
                                selectByMouse: true
                                Accessible.name: "Search"
                                onTextEdited: window.content.query = text
                                // Only a change inside the active window is the user's choice: losing
                                // the keyboard to another program is not.
                                onActiveFocusChanged: if (window.active) window.content.searchFocused = activeFocus
                                Keys.onPressed: (event) => window.forward(event)
                                // The selected row's menu, with its quick actions.
                                Keys.onMenuPressed: list.openSelectedMenu()
                            }
                            ToolButton {
                                objectName: "clearSearch"
                                visible: window.content.query.length > 0
                                display: AbstractButton.IconOnly
                                icon.source: window.iconUrl("edit-clear", window.secondaryColour)
                                icon.color: "transparent"
                                icon.width: 14
                                icon.height: 14
                                padding: 2
                                focusPolicy: Qt.NoFocus
                                Accessible.name: "Clear search"
                                onClicked: window.content.clearQuery()
                            }
                            FilterMenuButton {
                                objectName: "filterMenu"
                                visible: window.content.tab === WindowTypes.Tab.history
                                bars: window.content.searchBars
                            }
                        }
                    }

                    // 11. The history group: intent bar, similar bar, collection chips, name
                    // prompt, command hint and paste-several tip.
                    Loader {
                        id: intentBarSlot
                        objectName: "intentBar"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.intentBar) && item !== null
                        sourceComponent: IntentBar { bars: window.content.searchBars }
                    }
                    Loader {
                        id: similarBarSlot
                        objectName: "similarBar"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.similarBar) && item !== null
                        sourceComponent: SimilarBar { similar: window.content.similarSearch }
                    }
                    Loader {
                        id: chipsSlot
                        objectName: "collectionChips"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 26
                        visible: window.groupPartShown(WindowTypes.GroupPart.collectionChips) && item !== null
                        sourceComponent: CollectionChips { bars: window.content.searchBars }
                    }
                    Loader {
                        id: promptBarSlot
                        objectName: "promptBar"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.promptBar) && item !== null
                        sourceComponent: PromptBar { content: window.content }
                    }
                    Loader {
                        id: commandHintSlot
                        objectName: "commandHint"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.commandHint) && item !== null
                        sourceComponent: CommandHintCard {
                            help: window.leaves.help
                            hint: window.leaves.help.hintFor(window.content.query) || "overview"
                            onOpenHelp: window.content.openHelp()
                            onDismissed: window.content.dismissCommandHints()
                        }
                    }
                    Loader {
                        id: severalTipSlot
                        objectName: "severalTip"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.severalTip) && item !== null
                        sourceComponent: SeveralTipBar {
                            leaves: window.leaves
                        }
                    }

                    // 12. The content area: the snippets tab, the compare view, the preview, or the
                    // list (under the suggestion card), or the empty state.
                    Loader {
                        id: snippetsSlot
                        objectName: "snippetsTab"
                        Layout.fillWidth: true
                        visible: window.content.contentArea === WindowTypes.ContentArea.snippets
                        active: window.snippetsTab !== null
                        // Each time the tab shows it starts over from its list.
                        onVisibleChanged: {
                            if (visible && window.snippetsTab) {
                                window.snippetsTab.reset()
                                window.snippetsTab.query = window.content.query
                            }
                        }
                        sourceComponent: SnippetsTab {
                            tab: window.snippetsTab
                            onImportRequested: window.snippetImportWanted()
                        }
                    }
                    Loader {
                        id: compareSlot
                        objectName: "compareView"
                        Layout.fillWidth: true
                        visible: window.content.contentArea === WindowTypes.ContentArea.compare
                        sourceComponent: CompareView {
                            compare: window.leaves.compare
                        }
                    }
                    Loader {
                        id: previewSlot
                        objectName: "previewPane"
                        Layout.fillWidth: true
                        visible: window.content.contentArea === WindowTypes.ContentArea.preview
                        sourceComponent: PreviewPane {
                            pane: window.leaves.preview
                            moreMenu: window.leaves.previewMenu
                            picture: pane.isImage && pane.hasItem
                                     ? "image://thumbnail/" + String(pane.itemId).replace(/[{}]/g, "") : ""
                        }
                    }
                    Loader {
                        id: suggestionSlot
                        objectName: "suggestionCard"
                        Layout.fillWidth: true
                        visible: window.content.contentArea === WindowTypes.ContentArea.list && item !== null
                        active: window.content.pasteSuggestions.rows.length > 0
                        sourceComponent: SuggestionCard { suggestions: window.content.pasteSuggestions }
                    }
                    HistoryList {
                        id: list
                        objectName: "historyList"
                        Layout.fillWidth: true
                        Layout.preferredHeight: window.content.listHeight
                        visible: window.content.contentArea === WindowTypes.ContentArea.list
                        content: window.content
                        leaves: window.leaves
                        secondaryColour: window.secondaryColour
                        captionSize: window.captionSize
                    }
                    ColumnLayout {
                        objectName: "emptyState"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 200
                        visible: window.content.contentArea === WindowTypes.ContentArea.empty
                        spacing: 8

                        Item { Layout.fillHeight: true }
                        Image {
                            Layout.alignment: Qt.AlignHCenter
                            source: window.content.emptySymbol.length > 0
                                    ? window.iconUrl(window.content.emptySymbol, window.tertiaryColour) : ""
                            sourceSize: Qt.size(34, 34)
                            Layout.preferredWidth: 34
                            Layout.preferredHeight: 34
                            Accessible.ignored: true
                        }
                        Label {
                            objectName: "emptyTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: window.content.emptyTitle
                            font.bold: true
                        }
                        Label {
                            objectName: "emptyLine"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: window.content.emptyLine
                            color: window.secondaryColour
                            font.pointSize: window.calloutSize
                            wrapMode: Text.Wrap
                        }
                        Item { Layout.fillHeight: true }
                    }

                    // 13 to 17: the combine bar, the ask row, the working row, the error line and
                    // the result card.
                    Loader {
                        id: combineBarSlot
                        objectName: "combineBar"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.combineBar) && item !== null
                        sourceComponent: CombineBar {
                            leaves: window.leaves
                        }
                    }
                    Loader {
                        id: askRowSlot
                        objectName: "askRow"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.askRow) && item !== null
                        active: window.slotShown(WindowTypes.Slot.askRow)
                        sourceComponent: AskRow {
                            content: window.content
                            actions: window.content.actions
                        }
                    }
                    Rectangle {
                        objectName: "workingRow"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.workingRow)
                        implicitHeight: workingRow.implicitHeight + 20
                        radius: window.cardRadius
                        color: window.fillColour
                        RowLayout {
                            id: workingRow
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 8
                            BusyIndicator {
                                running: parent.visible
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }
                            Label {
                                text: "Working on-device…"
                                color: window.secondaryColour
                                font.pointSize: window.calloutSize
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    RowLayout {
                        objectName: "errorLine"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.errorLine)
                        spacing: 6
                        Image {
                            source: window.iconUrl("dialog-warning", window.orange)
                            sourceSize: Qt.size(14, 14)
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
                            Layout.alignment: Qt.AlignTop
                            Accessible.ignored: true
                        }
                        Label {
                            Layout.fillWidth: true
                            text: window.content.errorMessage
                            textFormat: Text.PlainText
                            color: window.orange
                            font.pointSize: window.captionSize
                            wrapMode: Text.Wrap
                        }
                    }
                    Loader {
                        id: resultCardSlot
                        objectName: "resultCard"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.resultCard) && item !== null
                        active: window.slotShown(WindowTypes.Slot.resultCard)
                        sourceComponent: ResultCard {
                            content: window.content
                            actions: window.content.actions
                        }
                    }
                }
            }
        }
    }
}
