import QtQuick
import QtQuick.Controls

// A text area of a form: Tab and Shift+Tab move on to the next and the previous control, as in
// any desktop form, so the buttons after it are reached forwards too; Ctrl+Tab types a tab
// character (in place of the selection, as any typed character).
TextArea {
    id: area

    Keys.onPressed: (event) => {
        const tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab
        if (!tab)
            return
        event.accepted = true
        if (event.modifiers & Qt.ControlModifier) {
            if (event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)) {
                if (area.selectedText.length > 0)
                    area.remove(area.selectionStart, area.selectionEnd)
                area.insert(area.cursorPosition, "\t")
            }
            return
        }
        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
        const next = area.nextItemInFocusChain(forward)
        if (next && next !== area)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
}
