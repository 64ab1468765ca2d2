#pragma once

#include "platform/Pasteboard.h"

#include <QString>

#include <functional>

namespace larkspan {

// The desktop's second selection (X11's PRIMARY): what a middle click pastes, and what Shift+Insert
// pastes in X terminals that have no key for the clipboard. A paste into such a terminal lends it:
// the text goes on it for that one paste, and what it held comes back afterwards. Main thread only.
class PrimarySelection {
public:
    // What the selection held before it was lent.
    struct Held {
        enum class Kind {
            nothing, // nobody held it
            text,    // a text, in `text`, that can be offered again as it was
            other,   // something that cannot be put back: no text, a password manager's, too large,
                     // or its owner did not answer in time
        };
        Kind kind = Kind::nothing;
        QString text;
        bool operator==(const Held&) const = default;
    };

    virtual ~PrimarySelection() = default;

    // Reads what the selection holds now without holding up the main thread; `done` gets it
    // (possibly before this returns).
    virtual void read(std::function<void(Held)> done) = 0;
    // Takes the selection with one item (types and data, as the clipboard's items: the plain-text
    // type, and markers such as a password manager's hint); false when it could not be taken.
    virtual bool offer(const Pasteboard::Item& item) = 0;
    // Whether the last offer still holds the selection: nobody (this program included) has taken
    // it since.
    virtual bool holdsOffer() const = 0;
    // Calls `fetched` once, the next time the program in front now (with the keyboard focus: where
    // the key that pastes goes) asks for the content of the selection while an offer holds it (not
    // for the list of its types). Other programs that ask (one reading the selection whenever it
    // changes) are answered, and end nothing. Replaces an earlier call not made.
    virtual void whenFetched(std::function<void()> fetched) = 0;
    // Gives the selection up, so that nobody holds it, when the last offer still holds it.
    virtual void withdraw() = 0;
};

} // namespace larkspan
