import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan

// The lock screen, shown in place of the history while it is locked: the user's login password
// opens it. A self-contained item for the window to host; `controller` (LockViewController) holds
// its state. Showing it puts the focus in the password field; Return or the Unlock button checks
// the password; the field is emptied after every answer. What is typed goes to the controller, not
// into the field, which only shows a placeholder for each character.
Item {
    id: root
    required property LockViewController controller

    implicitWidth: Theme.contentWidth
    implicitHeight: Math.max(300, column.implicitHeight + 2 * Theme.padding)

    function focusPassword() {
        password.forceActiveFocus()
    }
    function takeFocus() {
        focusPassword()
        return true
    }
    function submit() {
        if (!root.controller.isAuthenticating)
            root.controller.submitTyped()
    }

    onVisibleChanged: if (visible) {
        root.controller.promptShown()
        focusPassword()
    }
    // Made with the window, the view is hidden until the history locks: only a shown lock takes
    // the keys (a hidden password field with the focus would be taken by the desktop's key
    // watchers, and by a screen reader, for the field the user types in).
    Component.onCompleted: {
        root.controller.takeTypingOf(password)
        if (visible) {
            root.controller.promptShown()
            focusPassword()
        }
    }

    Connections {
        target: root.controller
        function onClearPassword() {
            password.clear()
            if (root.visible)
                root.focusPassword()
        }
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.padding, 420)
        spacing: Theme.padding

        Image {
            objectName: "lockSymbol"
            Layout.alignment: Qt.AlignHCenter
            source: Theme.iconUrl("changes-prevent", Theme.text)
            sourceSize: Qt.size(Theme.scaled(38), Theme.scaled(38))
            opacity: 0.6
            Accessible.ignored: true
        }
        Label {
            objectName: "headline"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Larkspan is locked"
            font.bold: true
            font.pointSize: Theme.title3Size
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "explanation"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Use your login password to see your clipboard history."
            wrapMode: Text.WordWrap
            opacity: 0.7
        }
        TextField {
            id: password
            objectName: "password"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 260
            echoMode: TextInput.Password
            placeholderText: "Password"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            enabled: !root.controller.isAuthenticating
            Accessible.name: "Password"
            onAccepted: root.submit()
        }
        // Why the history stays locked, said at once by a screen reader.
        AlertText {
            objectName: "message"
            Layout.fillWidth: true
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: root.controller.message
            textFormat: Text.PlainText // PAM's messages come from modules we do not control
            wrapMode: Text.WordWrap
            color: Theme.text
            font.pointSize: Theme.bodySize
            font.bold: root.controller.messageIsProblem
        }
        ProminentButton {
            objectName: "unlockButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Unlock"
            // Drawn in the button's text colour.
            icon.source: Theme.iconUrl("changes-prevent", palette.buttonText)
            icon.width: Theme.iconSize
            icon.height: Theme.iconSize
            prominent: true
            enabled: !root.controller.isAuthenticating
            Accessible.name: "Unlock"
            onClicked: root.submit()
        }
    }
}
