import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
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

    implicitWidth: 332
    implicitHeight: Math.max(300, column.implicitHeight + 28)

    function focusPassword() {
        password.forceActiveFocus()
    }
    function submit() {
        if (!root.controller.isAuthenticating)
            root.controller.submitTyped()
    }

    onVisibleChanged: if (visible) {
        root.controller.promptShown()
        focusPassword()
    }
    Component.onCompleted: {
        root.controller.takeTypingOf(password)
        if (visible)
            root.controller.promptShown()
        focusPassword()
    }

    Connections {
        target: root.controller
        function onClearPassword() {
            password.clear()
            if (root.visible)
                root.focusPassword()
        }
    }

    SystemPalette {
        id: systemPalette
        colorGroup: SystemPalette.Active
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 28, 420)
        spacing: 14

        IconImage {
            objectName: "lockSymbol"
            Layout.alignment: Qt.AlignHCenter
            name: "changes-prevent"
            source: "icons/lock.png"
            sourceSize: Qt.size(38, 38)
            color: systemPalette.windowText
            opacity: 0.6
            Accessible.ignored: true
        }
        Label {
            objectName: "headline"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Larkspan is locked"
            font.bold: true
            font.pointSize: Qt.application.font.pointSize * 1.15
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
        Label {
            objectName: "message"
            Layout.fillWidth: true
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: root.controller.message
            textFormat: Text.PlainText // PAM's messages come from modules we do not control
            wrapMode: Text.WordWrap
            font.bold: root.controller.messageIsProblem
        }
        Button {
            objectName: "unlockButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Unlock"
            icon.name: "changes-prevent"
            icon.source: "icons/lock.png"
            icon.width: 16
            icon.height: 16
            highlighted: true
            enabled: !root.controller.isAuthenticating
            Accessible.name: "Unlock"
            onClicked: root.submit()
        }
    }
}
