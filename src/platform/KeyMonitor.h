#pragma once

#include "platform/KeySender.h"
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

    // Keys the user types on while an expansion deletes its keyword and pastes would land in the
    // middle of it. Held back, they reach no window and are not reported until releaseKeys(),
    // which types them into the focused window in the order they were typed; they are reported
    // then, as they arrive there, like any key typed.
    struct Hold {
        bool held = false; // keys are held back from now on
        // With `held`: the keys that reached the focused window after the last key reported and
        // before holding began, reported here only (the caller takes them back with its keyword).
        QList<Key> typedAhead;
    };
    // Starts holding keys (on X11 an active keyboard grab); nothing is held where keys cannot be,
    // in a private place or while another program holds the keyboard. Holding ends by itself
    // after holdLimitMs, or when the focus moves or the user clicks (the keys held are typed
    // then).
    virtual Hold holdKeys() = 0;
    // While holding: presses `key` `count` times with exactly `modifiers` (KeySender's) into the
    // focused window, ahead of the keys held back. False when nothing is held: the caller sends
    // them itself.
    virtual bool pressAhead(KeySender::Key key, int modifiers, int count) = 0;
    // Ends holding: the keys held back are typed into the focused window. Nothing while not
    // holding.
    virtual void releaseKeys() = 0;
    static constexpr int holdLimitMs = 4000;

    // Reads the whole clipboard without holding up the main thread: `done` gets every item with
    // its types and data, or nullopt when the clipboard's owner did not answer in time. An empty
    // list means an empty clipboard.
    virtual void readClipboard(std::function<void(std::optional<QList<Pasteboard::Item>>)> done) = 0;

    // Calls `fetched` once, the next time another program asks this application for the
    // clipboard's content (after it was written here), not for the list of its types.
    virtual void whenClipboardFetched(std::function<void()> fetched) = 0;
};

} // namespace larkspan
