#pragma once

#include "window/WindowTypes.h"

namespace larkspan {

class ActionRunner;
class ClipboardStore;
class PasteSuggestions;
class WindowHeader;
class WindowList;
class WindowPreview;
class WindowQuery;
class WindowRoute;
struct KeyPress;

// The window's keys, as the search field (or the window, where the focus is elsewhere) passes them
// on: Escape, the header's Ctrl+/ and Ctrl+,, Ctrl+Z while an undo is offered, Return, space,
// the arrows and the Ctrl and Alt shortcuts. Main thread only.
class WindowKeys {
public:
    using KeyOutcome = WindowTypes::KeyOutcome;

    // The window's parts; every one must outlive the keys.
    struct Parts {
        ClipboardStore& store;
        WindowRoute& route;
        const WindowQuery& query;
        WindowList& list;
        WindowPreview& preview;
        WindowHeader& header;
        ActionRunner& actions;
        const PasteSuggestions& suggestions;
    };

    explicit WindowKeys(Parts parts) : m_parts(parts) { }

    // What the key did; the answer says whether the field should still type it, or the popover
    // close.
    KeyOutcome handle(const KeyPress& press);
    // The Ctrl and Alt shortcuts alone (digits, Ctrl+Delete).
    bool handleCommandKey(const KeyPress& press);

private:
    Parts m_parts;
};

} // namespace larkspan
