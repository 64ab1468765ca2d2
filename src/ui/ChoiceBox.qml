import QtQuick
import QtQuick.Controls

// A drop-down whose list of choices holds rows only while it shows. Qt Quick keeps a closed list's
// rows, hidden, until the drop-down itself goes; taking a hidden row out of its list while the row
// is destroyed shows it again for a moment, and its parts then tell a half-destroyed row that they
// show, which crashes. Letting the rows go when the list closes leaves none to destroy later.
ComboBox {
    id: box

    Component.onCompleted: popup.contentItem.model = null

    Connections {
        target: box.popup
        function onAboutToShow() { box.popup.contentItem.model = box.delegateModel }
        function onClosed() { box.popup.contentItem.model = null }
    }
}
