#pragma once

#include "platform/Pasteboard.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// What snippet expansion needs of the desktop: the keys the user types in other applications, as
// characters in the current keyboard layout, and the few clipboard facts that keep an expansion
// from pasting the wrong thing. Keys typed in the application's own windows, in password fields,
// while another program holds the keyboard (a lock screen, a password prompt) or in a password
// prompt's window are never reported as characters: they come as `reset`. Main thread only.
class KeyMonitor {
public:
    struct Key {
        enum class Kind {
            text,      // characters typed (Shift and AltGr applied)
            backspace, // BackSpace without other modifiers
            reset,     // anything that ends a word: Return, Tab, Escape, arrows, a click, a key held
                       // with Ctrl, Alt or Super, a change of focus, typing in a private place
        };
        Kind kind = Kind::reset;
        QString text;
        bool operator==(const Key&) const = default;
    };

    virtual ~KeyMonitor() = default;

    // Whether keys can be watched and sent here (on X11: XInput2 and XTest are present).
    virtual bool isAvailable() const = 0;
    // Starts reporting keys to `handler` (replacing an earlier one); false when it cannot.
    virtual bool start(std::function<void(const Key&)> handler) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Whether keys may be sent into the focused window now: it is no private place and no other
    // program holds the keyboard. Asked just before an expansion types anything.
    virtual bool mayType() = 0;

    // Reads the whole clipboard without holding up the main thread: `done` gets every item with
    // its types and data, or nullopt when the clipboard's owner did not answer in time. An empty
    // list means an empty clipboard.
    virtual void readClipboard(std::function<void(std::optional<QList<Pasteboard::Item>>)> done) = 0;

    // Calls `fetched` once, the next time another program asks this application for the
    // clipboard's content (after it was written here), not for the list of its types.
    virtual void whenClipboardFetched(std::function<void()> fetched) = 0;
};

} // namespace larkspan
