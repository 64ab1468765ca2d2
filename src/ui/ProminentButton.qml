import QtQuick
import QtQuick.Controls
import Larkspan

// A button that is the default of its form, bar or question (Next, Save, Paste, Add…), or that
// shows a state that is on (a shortcut being recorded), drawn filled with the accent colour while
// `prominent` (and enabled). Not the style's highlighted button, whose border is the one its focus
// frame has: only the control that has the keys looks focused.
Button {
    id: control

    property bool prominent: true

    // Aimed at the palette once: a binding on it would run again at every change it makes.
    Component.onCompleted: {
        fill.target = control.palette
        ink.target = control.palette
    }
    Binding {
        id: fill
        property: "button"
        value: Theme.tint
        when: control.prominent && control.enabled
    }
    Binding {
        id: ink
        property: "buttonText"
        value: Theme.tintText
        when: control.prominent && control.enabled
    }
}
