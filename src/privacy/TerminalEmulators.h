#pragma once

#include "platform/KeySender.h"
#include "privacy/AppIdentity.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The terminal emulators the application knows, and how each takes a paste. The one table of them:
// the paste guard's list of terminals is every family's identities.
namespace TerminalEmulators {

// How a paste reaches a terminal of the family.
enum class PasteKey {
    // Ctrl+Shift+V pastes the clipboard (Ctrl+V goes to the program in the terminal as a control
    // character).
    ctrlShiftV,
    // No key pastes the clipboard without a setting of the user's: Shift+Insert pastes the PRIMARY
    // selection, which is lent to the paste (pasting/PasteDelivery).
    shiftInsertPrimary,
};

struct Family {
    QString name;
    QStringList identities; // other systems' identifiers, desktop-entry ids, lower-cased WM_CLASS classes
    PasteKey key = PasteKey::ctrlShiftV;
};

const QList<Family>& families();
// Every family's identities.
const AppIdentitySet& identities();
// How a paste reaches `destination`; none when it is no terminal emulator.
std::optional<PasteKey> pasteKeyOf(const std::optional<QString>& destination);

// A key with exactly these modifiers (KeySender's).
struct KeyPress {
    KeySender::Key key = KeySender::Key::V;
    int modifiers = KeySender::NoModifier;
    bool operator==(const KeyPress&) const = default;
};
// The key that pastes the clipboard in `destination`: Ctrl+V, or Ctrl+Shift+V in a terminal
// emulator; none in a terminal that has no key for the clipboard.
std::optional<KeyPress> clipboardKey(const std::optional<QString>& destination);

} // namespace TerminalEmulators

} // namespace larkspan
