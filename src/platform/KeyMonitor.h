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
// prompt's window are never reported as characters: they come as `reset`; so does the moment the
// accessibility bus tells that the focus is in a password field (what was typed before it no longer
// counts). Main thread only.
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

    // Where keys typed now land: the window with the keyboard focus, the window the desktop names
    // active, and, where the accessibility bus tells, the control that has the focus in it ("" when
    // it does not tell).
    struct Place {
        quint64 window = 0;
        quint64 active = 0;
        QString field;
        bool operator==(const Place&) const = default;
    };
    // Where keys land now; asked when a keyword is complete.
    virtual Place place() = 0;

    // An expansion sends its own keys (BackSpaces, the paste, Left presses) with the keyboard held,
    // so that a key the user types meanwhile lands neither amid them nor in another window, and
    // keeps holding until the destination has fetched the paste, so that the keys typed on come after
    // the text in programs that fetch it after the key (terminals, GTK).
    struct Hold {
        bool held = false;
        // The keys that reached the focused window after the last key reported and before holding
        // began (or the look at the focus found it moved), reported here only: the caller takes
        // typed text back with its keyword; anything else means the caret or the focus may have
        // moved.
        QList<Key> typedAhead;
    };
    // Starts holding keys (on X11 an active keyboard grab) if the focus is still where `at` says:
    // the same windows and, where the accessibility bus told both times, the same control. Nothing
    // is held when it moved, in a private place, or while another program holds the keyboard.
    // Holding also ends when the user clicks or another window takes the focus, and after
    // holdLimitMs at the latest.
    virtual Hold holdKeys(const Place& at) = 0;
    struct Press {
        KeySender::Key key = KeySender::Key::V;
        int modifiers = KeySender::NoModifier; // KeySender's
        int count = 1;
        bool operator==(const Press&) const = default;
    };
    // While holding: makes sure the focus is still at the place held for, then presses the keys in
    // order, each with exactly its modifiers, into the focused window, ahead of the keys held back;
    // holding goes on. False when nothing was sent: not holding, or the focus moved (then holding
    // has ended).
    virtual bool pressAhead(const QList<Press>& presses) = 0;
    // Ends holding: the keys held back are typed into the window they were typed for, in order, if
    // it still has the focus; those held before another window took the focus are sent to the window
    // they were typed for where it still takes them (else counted, whenKeysLost()), never typed into
    // another. Keys typed again are reported as typed up to the first that may move the focus (a
    // Tab, Return, a key with Ctrl or Alt), the rest as a reset. Nothing while not holding.
    virtual void releaseKeys() = 0;
    static constexpr int holdLimitMs = 2000;

    // Reads the whole clipboard without holding up the main thread: `done` gets every item with
    // its types and data, or nullopt when the clipboard's owner did not answer in time. An empty
    // list means an empty clipboard.
    virtual void readClipboard(std::function<void(std::optional<QList<Pasteboard::Item>>)> done) = 0;

    // Calls `fetched` once, the next time the program keys were last held for (where the paste
    // went) asks this application for the clipboard's content (after it was written here), not for
    // the list of its types; other programs' requests are answered without it.
    virtual void whenClipboardFetched(std::function<void()> fetched) = 0;

    // Calls `lost` with the number of characters typed while keys were held that reached neither the
    // window they were typed for (gone, or its program takes no keys sent to it) nor any other.
    virtual void whenKeysLost(std::function<void(int characters)> lost) = 0;
};

} // namespace larkspan
