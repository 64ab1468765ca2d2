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
    // What the settings screen and the welcome work with.
    required property SettingsServices settingsServices
    // The parts of the window's state the screens bind to.
    readonly property WindowRoute route: content.route
    readonly property WindowQuery search: content.query
    readonly property WindowList history: content.list
    readonly property WindowLayout layout: content.layout
    readonly property WindowHeader header: content.header
    readonly property WindowPreview preview: content.preview
    readonly property WindowBasket basket: content.basket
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
    // The available height of the screen the popover opens on (the host sets it): the window
    // never grows taller, and the screen's scrolling part gives way.
    property int availableHeight: 0
    Binding {
        target: window.layout
        property: "availableHeight"
        value: window.availableHeight
    }
    Binding {
        target: window.layout
        property: "naturalHeight"
        // Handed on once the change that moved it is over: the window's height follows, and
        // resizing it in the middle of the change (the list shown in place of the empty state)
        // sized the content column before it had taken the list in, which then stayed unsized.
        value: frame.implicitHeight + window.stretch
        delayed: true
    }
    // How much the shown screen's scrolling part would grow past its least height.
    readonly property int stretch: shownScreen === WindowTypes.Screen.main
                                   ? window.layout.listStretch + (snippetsSlot.visible && snippetsSlot.item
                                                                  ? snippetsSlot.item.stretch : 0)
                                     + (previewSlot.visible && previewSlot.item ? previewSlot.item.stretch : 0)
                                     + (compareSlot.visible && compareSlot.item ? compareSlot.item.stretch : 0)
                                 : shownScreen === WindowTypes.Screen.settings && settingsSlot.item
                                   ? settingsSlot.item.stretch
                                 : shownScreen === WindowTypes.Screen.welcome && welcomeSlot.item
                                   ? welcomeSlot.item.stretch : 0

    function slotShown(slot) {
        return window.layout.visibleSlots.indexOf(slot) >= 0
    }
    function groupPartShown(part) {
        return window.layout.visibleGroupParts.indexOf(part) >= 0
    }
    // The screen that shows: the one the window state routes to, except that a screen whose view
    // is not part of this build yet, or is still being made, leaves the main content in its place.
    readonly property int shownScreen: {
        const screen = window.route.screen
        if (screen === WindowTypes.Screen.welcome && !welcomeSlot.item)
            return WindowTypes.Screen.main
        if (screen === WindowTypes.Screen.settings && !settingsSlot.item)
            return WindowTypes.Screen.main
        if (screen === WindowTypes.Screen.help && !helpSlot.item)
            return WindowTypes.Screen.main
        return screen
    }

    // The other screens (the settings, the shortcut help) are many controls (some 20 MiB of heap
    // for both). A window built ahead while hidden (`otherScreensLater` given at creation) makes
    // each only when it is first shown, in slices; a window made at once makes them with it. Once
    // made, a screen is kept while the window is in use; the host calls releaseScreens() when the
    // hidden window lets go of what it needs only on screen.
    property bool otherScreensLater: false
    property bool otherScreensWanted: !otherScreensLater
    property bool settingsKept: false
    property bool helpKept: false
    function releaseScreens() {
        otherScreensWanted = false
        settingsKept = false
        helpKept = false
    }
    // A screen is kept from the moment it is asked for, not from when its Loader ends: made again
    // from the component already compiled, a Loader ends within the binding that asked for it,
    // which must not change under it.
    function keepAskedScreen() {
        if (route.screen === WindowTypes.Screen.settings)
            settingsKept = true
        else if (route.screen === WindowTypes.Screen.help)
            helpKept = true
    }
    Component.onCompleted: keepAskedScreen()
    Connections {
        target: window.route
        function onScreenChanged() { window.keepAskedScreen() }
    }

    // The host calls this each time it puts the popover on screen.
    // Built ahead, hidden: what the first opening shows is made now.
    function built() {
        content.windowBuilt()
    }
    // Drawn hidden, it waits for its first opening: changes are shown once it opens.
    function setAside() {
        content.windowSetAside()
    }
    // About to go on screen: what changed meanwhile is shown before it is sized and placed.
    function showing() {
        content.windowShowing()
    }
    function opened() {
        content.windowShown()
        focusSearch()
    }
    // The keys go to the search field on the main content, elsewhere to the shown screen's own
    // place for them (the welcome's Next, the lock's password, the settings' page, the help's Done).
    function focusSearch() {
        if (shownScreen === WindowTypes.Screen.main) {
            if (searchField.visible)
                searchField.forceActiveFocus()
            else
                focusKeys()
            return
        }
        const screen = shownScreen === WindowTypes.Screen.welcome ? welcomeSlot.item
                     : shownScreen === WindowTypes.Screen.lock ? lockSlot.item
                     : shownScreen === WindowTypes.Screen.settings ? settingsSlot.item
                     : shownScreen === WindowTypes.Screen.help ? helpSlot.item : null
        if (screen && screen.takeFocus())
            return
        focusKeys()
    }
    // The window itself takes the keys (the list's keys work on its selection). A focus scope
    // hands them to the control that last had them inside it, shown or not: that control lets go.
    function focusKeys() {
        keys.forceActiveFocus()
        for (let i = 0; i < 16 && window.activeFocusItem && window.activeFocusItem !== keys; ++i)
            window.activeFocusItem.focus = false
    }
    // A control that had the keys hid or went, and nothing took them since: they go to the shown
    // screen's place for them.
    FocusKeeper {
        window: window
        onStranded: window.focusSearch()
    }
    // The focus ring, and whatever has the keys kept in sight in every area that scrolls.
    KeyboardFocus {
        objectName: "keyboardFocus"
        window: window
    }
    function forward(event) {
        const outcome = content.handleKeyEvent(event.key, event.modifiers, event.nativeScanCode, event.text)
        if (outcome === WindowTypes.KeyOutcome.handled) {
            event.accepted = true
        } else if (outcome === WindowTypes.KeyOutcome.closeWindow) {
            event.accepted = true
            window.closeWanted()
        } else if (outcome === WindowTypes.KeyOutcome.openRowMenu) {
            event.accepted = true
            list.openSelectedMenu()
        }
    }

    objectName: "popover"
    title: "Larkspan"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: Theme.windowWidth
    height: window.layout.windowHeight
    minimumWidth: width
    maximumWidth: width
    color: Theme.window

    onVisibleChanged: if (!visible) content.windowHidden()
    // The window manager may hand over the keyboard only after the popover asked for the search
    // field; the window state says whether the field should have it then.
    onActiveChanged: if (active) content.windowActivated()
    onShownScreenChanged: {
        overflow.contentY = 0
        if (visible)
            focusSearch()
    }

    // The snippet editor closed (saved or cancelled): the keys go back to the search field.
    Connections {
        target: window.snippetsTab
        function onEditorChanged() {
            if (!window.snippetsTab.editing && window.visible)
                window.focusSearch()
        }
    }
    Connections {
        target: window.search
        function onQueryChanged() {
            if (window.snippetsTab)
                window.snippetsTab.query = window.search.query
        }
    }
    Connections {
        target: window.history
        function onScrollToRow(row) { list.positionViewAtIndex(row, ListView.Contain) }
    }
    Connections {
        target: window.content
        function onCloseRequested() { window.closeWanted() }
        function onSearchFocusedChanged() {
            if (window.content.searchFocused && !searchField.activeFocus)
                window.focusSearch()
        }
        function onSearchFocusWanted() {
            if (!searchField.activeFocus)
                window.focusSearch()
        }
        function onListFocusWanted() { window.focusKeys() }
        function onEditorFocusWanted() {
            if (previewSlot.item)
                previewSlot.item.focusEditor()
        }
        function onPromptFocusWanted() {
            window.focusBeforePrompt = window.lastFocus
            window.focusBeforePromptOnChip = window.insideChips(window.lastFocus)
            if (promptBarSlot.item)
                promptBarSlot.item.takeFocus()
        }
        // A chip's prompt gives the keys to the chip of its collection (a rename makes the chip
        // anew, under its new name); another control that went leaves them to the search field.
        function onFocusBeforePromptWanted() {
            const before = window.focusBeforePrompt
            const onChip = window.focusBeforePromptOnChip
            window.focusBeforePrompt = null
            window.focusBeforePromptOnChip = false
            if (onChip && chipsSlot.visible && chipsSlot.item
                    && chipsSlot.item.takeFocus(window.content.searchBars.collectionAfterPrompt()))
                return
            if (before && before.visible && before.enabled && !window.insidePrompt(before))
                before.forceActiveFocus()
            else
                window.focusSearch()
        }
    }

    // The control that last had the keys outside the prompt bar, and the one that had them when a
    // prompt opened: closing the prompt gives the keys back to it.
    property Item lastFocus: null
    property Item focusBeforePrompt: null
    property bool focusBeforePromptOnChip: false
    function inside(item, holder) {
        for (let i = item; i; i = i.parent) {
            if (i === holder)
                return true
        }
        return false
    }
    function insidePrompt(item) { return inside(item, promptBarSlot) }
    function insideChips(item) { return inside(item, chipsSlot) }
    onActiveFocusItemChanged: if (activeFocusItem && !insidePrompt(activeFocusItem)) lastFocus = activeFocusItem

    Rectangle {
        id: frame
        width: parent.width
        height: parent.height
        implicitHeight: screens.implicitHeight + 2 * Theme.padding
        color: Theme.window
        border.color: Theme.mid
        border.width: 1

        FocusScope {
            id: keys
            objectName: "keys"
            anchors.fill: parent
            anchors.margins: Theme.padding
            focus: true
            Keys.onPressed: (event) => window.forward(event)
            Accessible.role: Accessible.Window
            Accessible.name: "Larkspan"
            Accessible.description: announcementShown
            readonly property string announcementShown: window.announcement

            // What still does not fit once the screen's own scrolling part is at its least (a
            // long form on a short screen) scrolls with the whole window.
            Flickable {
                id: overflow
                objectName: "overflow"
                anchors.fill: parent
                contentWidth: width
                contentHeight: screens.height
                clip: contentHeight > height
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: overflow.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                    Accessible.name: "Scroll the window"
                }
                // Keys the shown screen leaves unused scroll the window, so its texts below the
                // last control can be read; on the main content Up and Down stay the list's, and
                // Page Up and Page Down scroll the open preview's or comparison's text first.
                Keys.onPressed: (event) => {
                    paneKeys.handle(event)
                    if (!event.accepted)
                        overflowKeys.handle(event)
                }
                ScrollKeys {
                    id: paneKeys
                    area: previewSlot.visible && previewSlot.item ? previewSlot.item.scrolledByKeys
                        : compareSlot.visible && compareSlot.item ? compareSlot.item.scrolledByKeys : null
                    arrows: false
                    ends: false
                }
                ScrollKeys {
                    id: overflowKeys
                    area: overflow
                    arrows: window.shownScreen !== WindowTypes.Screen.main
                }
            }

            ColumnLayout {
                id: screens
                parent: overflow.contentItem
                width: overflow.width
                // At least the window's height: the shown screen's scrolling part takes the rest.
                height: Math.max(overflow.height, implicitHeight)
                spacing: 0

                // Screens of other parts of the window, each built when its test starts to hold.
                // A hidden screen is disabled: its controls keep their colours when the window is
                // activated or deactivated, instead of each taking the window's new colour group.
                Loader {
                    id: welcomeSlot
                    objectName: "welcomeScreen"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: window.shownScreen === WindowTypes.Screen.welcome
                    active: window.route.screen === WindowTypes.Screen.welcome
                    sourceComponent: WelcomeView { services: window.settingsServices }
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
                    Layout.fillHeight: true
                    visible: window.shownScreen === WindowTypes.Screen.settings
                    enabled: visible
                    active: window.otherScreensWanted || window.settingsKept
                            || window.route.screen === WindowTypes.Screen.settings
                    asynchronous: window.otherScreensLater
                    sourceComponent: SettingsView { route: window.route; services: window.settingsServices }
                }
                Loader {
                    id: helpSlot
                    objectName: "helpScreen"
                    Layout.fillWidth: true
                    visible: window.shownScreen === WindowTypes.Screen.help
                    enabled: visible
                    active: window.otherScreensWanted || window.helpKept
                            || window.route.screen === WindowTypes.Screen.help
                    asynchronous: window.otherScreensLater
                    sourceComponent: HelpView {
                        help: window.content.help
                        onClosed: window.route.closeHelp()
                    }
                }

                ColumnLayout {
                    id: mainContent
                    objectName: "mainContent"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: window.shownScreen === WindowTypes.Screen.main
                    spacing: Theme.largeSpacing

                    // 1. The header.
                    RowLayout {
                        objectName: "header"
                        Layout.fillWidth: true
                        spacing: Theme.spacing
                        visible: window.slotShown(WindowTypes.Slot.header)

                        Image {
                            source: Theme.iconUrl("edit-paste", Theme.tint)
                            sourceSize: Qt.size(Theme.largeIconSize, Theme.largeIconSize)
                            Layout.preferredWidth: Theme.largeIconSize
                            Layout.preferredHeight: Theme.largeIconSize
                            Accessible.ignored: true
                        }
                        Label {
                            text: "Larkspan"
                            font.bold: true
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            objectName: "savedCount"
                            text: window.header.savedCountText
                            color: Theme.secondary
                            font.pointSize: Theme.captionSize
                        }
                        ToolButton {
                            objectName: "screenTextButton"
                            visible: window.header.canCaptureScreenText
                            display: AbstractButton.IconOnly
                            icon.source: Theme.iconUrl("insert-text", Theme.secondary)
                            icon.color: "transparent"
                            focusPolicy: Qt.TabFocus
                            ToolTip.visible: hovered
                            ToolTip.text: window.header.screenTextToolTip
                            Accessible.name: window.header.screenTextName
                            onClicked: window.screenTextWanted()
                        }
                        ToolButton {
                            objectName: "helpButton"
                            // Shown from the first layout (the screen's item comes a moment after
                            // the header; a button that turns visible then is drawn at the row's
                            // start, over the logo); hidden only when its screen cannot load.
                            visible: helpSlot.status !== Loader.Error
                            display: AbstractButton.IconOnly
                            icon.source: Theme.iconUrl("help-contents", Theme.secondary)
                            icon.color: "transparent"
                            focusPolicy: Qt.TabFocus
                            ToolTip.visible: hovered
                            ToolTip.text: "Shortcuts and tips (Ctrl+/)"
                            Accessible.name: "Shortcuts and tips"
                            onClicked: window.route.openHelp()
                        }
                        ToolButton {
                            objectName: "settingsButton"
                            visible: settingsSlot.status !== Loader.Error
                            display: AbstractButton.IconOnly
                            icon.source: Theme.iconUrl("preferences-system", Theme.secondary)
                            icon.color: "transparent"
                            focusPolicy: Qt.TabFocus
                            ToolTip.visible: hovered
                            ToolTip.text: "Settings"
                            Accessible.name: "Settings"
                            onClicked: window.route.openSettings()
                        }
                    }

                    // 2. The tab control.
                    TabBar {
                        id: tabs
                        objectName: "tabControl"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.tabControl)
                        currentIndex: window.route.tab === WindowTypes.Tab.snippets ? 1 : 0
                        Repeater {
                            model: window.route.tabTitles
                            // A button made in slices (the window is built that way ahead) may go
                            // in before the other and move the current index: the tab shown is
                            // marked again.
                            onItemAdded: tabs.currentIndex = Qt.binding(
                                             () => window.route.tab === WindowTypes.Tab.snippets ? 1 : 0)
                            PageTab {
                                required property string modelData
                                required property int index
                                text: modelData
                                focusPolicy: Qt.TabFocus
                                onClicked: window.route.tab = index === 1 ? WindowTypes.Tab.snippets
                                                                            : WindowTypes.Tab.history
                            }
                        }
                    }

                    // 3. Clipboard access denied.
                    Notice {
                        objectName: "accessNotice"
                        visible: window.slotShown(WindowTypes.Slot.accessNotice)
                        tint: Theme.orange
                        symbol: "dialog-warning"
                        title: window.header.accessNoticeTitle
                        line: window.header.accessNoticeText
                    }

                    // 4. Saving or loading the history failed.
                    Notice {
                        objectName: "storageNotice"
                        visible: window.slotShown(WindowTypes.Slot.storageNotice)
                        tint: Theme.orange
                        symbol: "dialog-warning"
                        line: window.header.storageProblem
                        buttonText: window.header.storageDismissable ? "Dismiss" : ""
                        onButtonClicked: window.header.dismissLoadProblem()
                    }

                    // 5. The search by meaning is still reading the history.
                    Notice {
                        objectName: "meaningNotice"
                        visible: window.slotShown(WindowTypes.Slot.meaningNotice)
                        tint: Theme.blue
                        tintOpacity: 0.12
                        busy: true
                        title: "Getting search by meaning ready"
                        line: window.header.meaningNoticeText
                        buttonText: "Turn off"
                        onButtonClicked: window.header.turnOffMeaningSearch()
                    }

                    // 6. The release notes of a new version.
                    Banner {
                        objectName: "whatsNewCard"
                        visible: window.slotShown(WindowTypes.Slot.whatsNewCard)
                        tint: Theme.tint
                        tintOpacity: 0.1
                        title: window.header.whatsNewTitle
                        textSpacing: Theme.smallSpacing

                        Repeater {
                            model: window.header.whatsNewPoints
                            Label {
                                required property string modelData
                                Layout.fillWidth: true
                                text: modelData
                                textFormat: Text.PlainText
                                color: Theme.secondary
                                font.pointSize: Theme.captionSize
                                wrapMode: Text.Wrap
                            }
                        }
                        below: RowLayout {
                            ProminentButton {
                                objectName: "gotItButton"
                                text: "Got it"
                                prominent: true
                                onClicked: window.header.whatsNewGotIt()
                            }
                            Button {
                                text: "See everything that changed"
                                flat: true
                                palette.buttonText: Theme.tint
                                onClicked: window.header.whatsNewSeeAll()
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
                        implicitHeight: searchRow.implicitHeight + 2 * searchRow.anchors.topMargin
                        radius: 9
                        color: Theme.fill
                        border.width: searchField.activeFocus ? 1 : 0
                        border.color: Theme.tint

                        RowLayout {
                            id: searchRow
                            anchors.fill: parent
                            anchors.leftMargin: Theme.largeSpacing
                            anchors.rightMargin: Theme.largeSpacing
                            anchors.topMargin: 7
                            anchors.bottomMargin: 7
                            spacing: Theme.smallSpacing

                            Image {
                                source: Theme.iconUrl("edit-find", Theme.secondary)
                                sourceSize: Qt.size(Theme.iconSize, Theme.iconSize)
                                Layout.preferredWidth: Theme.iconSize
                                Layout.preferredHeight: Theme.iconSize
                                Accessible.ignored: true
                            }
                            TextField {
                                id: searchField
                                objectName: "searchField"
                                Layout.fillWidth: true
                                placeholderText: "Search"
                                text: window.search.query
                                background: null
                                padding: 0
                                selectByMouse: true
                                Accessible.name: "Search"
                                onTextEdited: window.search.query = text
                                // Only a change inside the active window is the user's choice: losing
                                // the keyboard to another program, or to a menu while it shows, is not.
                                onActiveFocusChanged: if (window.active && (activeFocus || focusReason !== Qt.PopupFocusReason))
                                                          window.content.searchFocused = activeFocus
                                Keys.onPressed: (event) => window.forward(event)
                            }
                            ToolButton {
                                objectName: "clearSearch"
                                visible: window.search.query.length > 0
                                display: AbstractButton.IconOnly
                                icon.source: Theme.iconUrl("edit-clear", Theme.secondary)
                                icon.color: "transparent"
                                icon.width: Theme.stripIconSize
                                icon.height: Theme.stripIconSize
                                padding: 2
                                // Not a stop of its own: a click leaves the caret in the field,
                                // where the letters typed next go.
                                focusPolicy: Qt.NoFocus
                                Accessible.name: "Clear search"
                                onClicked: {
                                    window.search.clearQuery()
                                    searchField.forceActiveFocus(Qt.MouseFocusReason)
                                }
                            }
                            FilterMenuButton {
                                objectName: "filterMenu"
                                visible: window.route.tab === WindowTypes.Tab.history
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
                        Layout.preferredHeight: item ? item.implicitHeight : 0
                        visible: window.groupPartShown(WindowTypes.GroupPart.collectionChips) && item !== null
                        sourceComponent: CollectionChips { bars: window.content.searchBars }
                    }
                    Loader {
                        id: promptBarSlot
                        objectName: "promptBar"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.promptBar) && item !== null
                        sourceComponent: PromptBar { bars: window.content.searchBars }
                    }
                    Loader {
                        id: commandHintSlot
                        objectName: "commandHint"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.commandHint) && item !== null
                        sourceComponent: CommandHintCard {
                            help: window.content.help
                            hint: window.content.help.hintFor(window.search.query) || "overview"
                            onOpenHelp: window.route.openHelp()
                            onDismissed: window.header.dismissCommandHints()
                        }
                    }
                    Loader {
                        id: severalTipSlot
                        objectName: "severalTip"
                        Layout.fillWidth: true
                        visible: window.groupPartShown(WindowTypes.GroupPart.severalTip) && item !== null
                        sourceComponent: SeveralTipBar {
                            basket: window.basket
                        }
                    }

                    // 12. The content area: the snippets tab, the compare view, the preview, or the
                    // list (under the suggestion card), or the empty state.
                    Loader {
                        id: snippetsSlot
                        objectName: "snippetsTab"
                        Layout.fillWidth: true
                        // Its list or its form scrolls on a short screen.
                        Layout.fillHeight: true
                        Layout.preferredHeight: item ? item.leastHeight : 0
                        Layout.maximumHeight: item ? item.naturalHeight : 0
                        visible: window.layout.contentArea === WindowTypes.ContentArea.snippets
                        active: window.snippetsTab !== null
                        // Each time the tab shows it starts over from its list.
                        onVisibleChanged: {
                            if (visible && window.snippetsTab) {
                                window.snippetsTab.reset()
                                window.snippetsTab.query = window.search.query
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
                        // Its difference box gives way on a short screen, its buttons stay in sight.
                        Layout.fillHeight: true
                        Layout.preferredHeight: item ? item.leastHeight : 0
                        Layout.maximumHeight: item ? item.naturalHeight : 0
                        visible: window.layout.contentArea === WindowTypes.ContentArea.compare
                        sourceComponent: CompareView {
                            compare: window.preview.compare
                        }
                    }
                    Loader {
                        id: previewSlot
                        objectName: "previewPane"
                        Layout.fillWidth: true
                        // Its content box gives way on a short screen, its buttons stay in sight.
                        Layout.fillHeight: true
                        Layout.preferredHeight: item ? item.leastHeight : 0
                        Layout.maximumHeight: item ? item.naturalHeight : 0
                        visible: window.layout.contentArea === WindowTypes.ContentArea.preview
                        sourceComponent: PreviewPane {
                            pane: window.preview.pane
                            moreMenu: window.preview.moreMenu
                            picture: pane.isImage && pane.hasItem
                                     ? "image://thumbnail/" + String(pane.itemId).replace(/[{}]/g, "") : ""
                        }
                    }
                    Loader {
                        id: suggestionSlot
                        objectName: "suggestionCard"
                        Layout.fillWidth: true
                        visible: window.layout.contentArea === WindowTypes.ContentArea.list && item !== null
                        active: window.content.pasteSuggestions.rows.length > 0
                        sourceComponent: SuggestionCard { suggestions: window.content.pasteSuggestions }
                    }
                    HistoryList {
                        id: list
                        objectName: "historyList"
                        Layout.fillWidth: true
                        // As tall as the screen allows, up to its full height.
                        Layout.fillHeight: true
                        Layout.preferredHeight: window.layout.listMinimumHeight
                        Layout.maximumHeight: window.layout.listHeight
                        visible: window.layout.contentArea === WindowTypes.ContentArea.list
                        history: window.history
                        basket: window.basket
                    }
                    ColumnLayout {
                        objectName: "emptyState"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 200
                        visible: window.layout.contentArea === WindowTypes.ContentArea.empty
                        spacing: Theme.spacing

                        Item { Layout.fillHeight: true }
                        Image {
                            Layout.alignment: Qt.AlignHCenter
                            source: window.history.emptySymbol.length > 0
                                    ? Theme.iconUrl(window.history.emptySymbol, Theme.tertiary) : ""
                            sourceSize: Qt.size(Theme.emptyIconSize, Theme.emptyIconSize)
                            Layout.preferredWidth: Theme.emptyIconSize
                            Layout.preferredHeight: Theme.emptyIconSize
                            Accessible.ignored: true
                        }
                        Label {
                            objectName: "emptyTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: window.history.emptyTitle
                            font.bold: true
                        }
                        Label {
                            objectName: "emptyLine"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: window.history.emptyLine
                            color: Theme.secondary
                            font.pointSize: Theme.calloutSize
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
                            basket: window.basket
                        }
                    }
                    Loader {
                        id: askRowSlot
                        objectName: "askRow"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.askRow) && item !== null
                        active: window.slotShown(WindowTypes.Slot.askRow)
                        sourceComponent: AskRow {
                            search: window.search
                            actions: window.content.actions
                        }
                    }
                    Rectangle {
                        objectName: "workingRow"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.workingRow)
                        implicitHeight: workingRow.implicitHeight + 2 * workingRow.anchors.margins
                        radius: Theme.cardRadius
                        color: Theme.fill
                        RowLayout {
                            id: workingRow
                            anchors.fill: parent
                            anchors.margins: Theme.largeSpacing
                            spacing: Theme.spacing
                            BusySpinner {
                                Layout.preferredWidth: Theme.iconSize
                                Layout.preferredHeight: Theme.iconSize
                            }
                            Label {
                                text: "Working on-device…"
                                color: Theme.secondary
                                font.pointSize: Theme.calloutSize
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    RowLayout {
                        objectName: "errorLine"
                        Layout.fillWidth: true
                        visible: window.slotShown(WindowTypes.Slot.errorLine)
                        spacing: Theme.smallSpacing
                        Image {
                            source: Theme.iconUrl("dialog-warning", Theme.orange)
                            sourceSize: Qt.size(Theme.stripIconSize, Theme.stripIconSize)
                            Layout.preferredWidth: Theme.stripIconSize
                            Layout.preferredHeight: Theme.stripIconSize
                            Layout.alignment: Qt.AlignTop
                            Accessible.ignored: true
                        }
                        Label {
                            Layout.fillWidth: true
                            text: window.content.actions.errorMessage
                            textFormat: Text.PlainText
                            color: Theme.orange
                            font.pointSize: Theme.captionSize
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
                            actions: window.content.actions
                        }
                    }
                }
            }
        }
    }
}
