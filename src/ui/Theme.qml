pragma Singleton
import QtQuick

// The windows' look in one place: the desktop's colours and the shades made from them, the few
// fixed colours the windows give a meaning to, the text sizes, and the units of space. Colours
// follow the desktop's palette when it changes; the symbols and the few heights that hold a line
// of text grow with the desktop's font. Spacing, padding and corners stay as drawn: the popover
// keeps its width.
QtObject {
    id: theme

    // The desktop's palette (the active colours: a popover out of focus looks the same).
    readonly property SystemPalette desktop: SystemPalette { colorGroup: SystemPalette.Active }

    // Text and the shades of it.
    readonly property color text: desktop.windowText
    readonly property color secondary: faded(text, 0.62)
    readonly property color tertiary: faded(text, 0.38)
    // The background of cards, fields and notices that carry no colour of their own.
    readonly property color fill: faded(text, 0.07)
    // The desktop's accent, and text on it.
    readonly property color tint: desktop.highlight
    readonly property color tintText: desktop.highlightedText
    // Quiet symbols (the close buttons of the bars) and the window's frame.
    readonly property color mid: desktop.mid
    readonly property color window: desktop.window
    readonly property color base: desktop.base

    // The fixed colours, the same on every desktop.
    readonly property color orange: "#e66100" // trouble: warnings, failures; and pins
    readonly property color blue: "#2f7de1"   // work in progress
    readonly property color purple: "#9141ac" // the AI and what tools propose
    readonly property color green: "#2ea043"  // done, working
    readonly property color red: "#c01c28"    // what deletes or removes
    readonly property color teal: "#1a8e8e"   // ticked entries, snippets' keywords

    // The colours of the settings rows' tiles, by the names the pages give them.
    readonly property var tileTints: ({
        gray: "#8e8e93", blue: "#0a84ff", cyan: "#32ade6", indigo: "#5e5ce6", purple: "#bf5af2",
        orange: "#ff9f0a", mint: "#00c7be", teal: "#30b0c7", green: "#30d158", red: "#ff453a", pink: "#ff375f"
    })
    // The symbol on a tile.
    readonly property color tileSymbol: "white"
    function tileTint(name) {
        return tileTints[name] || tileTints.gray
    }

    // The floating notice is a dark panel on every desktop.
    readonly property color hudFill: "#e6202124"
    readonly property color hudBorder: "#33ffffff"
    readonly property color hudText: "#f2f2f2"
    // The screen-text selection: the dimming around the chosen area and under its size label.
    readonly property color shade: "#8c000000"
    readonly property color darkShade: "#b3000000"

    // Text sizes in points, from the desktop's font (one set in pixels reads in points too) as the
    // windows' engine starts: Qt.application.font does not tell of a later change.
    readonly property real bodySize: Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 9
    readonly property real calloutSize: Math.max(9, bodySize * 0.95)
    readonly property real captionSize: Math.max(9, bodySize * 0.86)
    readonly property real smallCaptionSize: captionSize * 0.92
    readonly property real controlSize: bodySize * 0.9   // the small controls' text
    readonly property real footnoteSize: bodySize * 0.88
    readonly property real smallSize: bodySize * 0.85
    readonly property real caption2Size: bodySize * 0.8
    readonly property real headingSize: bodySize * 1.1
    readonly property real title3Size: bodySize * 1.15
    readonly property real title2Size: bodySize * 1.2
    readonly property real title1Size: bodySize * 1.25
    readonly property real largeTitleSize: bodySize * 1.5

    // How much larger the desktop's font is than the one the windows were drawn for.
    readonly property real fontScale: Math.max(1, bodySize / 9)

    // Symbols, in pixels at the window's scale.
    readonly property int tinyIconSize: scaled(11)   // beside a small text
    readonly property int smallIconSize: scaled(12)  // in a small button, a pane's header
    readonly property int stripIconSize: scaled(14)  // in a thin bar
    readonly property int iconSize: scaled(16)       // in a card, a field, a menu
    readonly property int largeIconSize: scaled(20)  // the header's, a heading's
    readonly property int tileSize: scaled(24)       // a settings row's coloured tile
    readonly property int leadingSize: scaled(30)    // a row's picture, swatch or kind symbol
    readonly property int emptyIconSize: scaled(34)  // over an empty list
    readonly property int heroIconSize: scaled(44)   // the greeting's

    // Space, in pixels.
    readonly property int padding: 14        // the window's edge
    readonly property int cardPadding: 8     // inside a card, a bar, a notice
    readonly property int textSpacing: 2     // between a title and the line under it
    readonly property int tightSpacing: 4    // between a small symbol and its text
    readonly property int smallSpacing: 6    // between the parts of a thin bar, between rows of a list
    readonly property int spacing: 8         // between the parts of a card
    readonly property int largeSpacing: 10   // between the parts of a screen; a row's picture and text
    readonly property int sectionSpacing: 16 // between the sections of a settings page

    // Corners.
    readonly property int cardRadius: 10
    readonly property int stripRadius: 8     // thin bars, pictures and swatches
    readonly property int smallRadius: 6     // tiles, key caps, text boxes
    readonly property int sectionRadius: 12  // a settings section, the result card

    // The keyboard's focus ring: its line, and the gap between it and the control it is around.
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 2

    // The popover's width, and the content's inside its padding.
    readonly property int windowWidth: 360
    readonly property int contentWidth: windowWidth - 2 * padding
    // The content box of the preview and the compare view.
    readonly property int paneHeight: 230
    // A menu, a field or a picker beside a settings row's title.
    readonly property int controlWidth: 130

    // A colour at the given opacity.
    function faded(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }
    // The address of a freedesktop icon in the given colour: the desktop's theme's, else the
    // window's own stand-in (IconProvider).
    function iconUrl(name, colour) {
        return "image://icon/" + name + "/" + colour
    }
    // The address of one of the window's symbols in the given colour (SymbolIcons).
    function symbolUrl(symbol, colour) {
        return "image://symbol/" + symbol + "/" + colour
    }
    // A length that grows with the desktop's font.
    function scaled(pixels) {
        return Math.round(pixels * fontScale)
    }
}
