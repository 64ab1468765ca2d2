import QtQuick
import QtQuick.Controls

// The scroller of a text box that sits in a page that scrolls too. The wheel scrolls the text
// only while the text is taller than its box: over a short or empty text it goes on to the page,
// so that turning the wheel down a page never stops where the pointer meets a text box.
ScrollView {
    wheelEnabled: contentHeight > availableHeight
}
