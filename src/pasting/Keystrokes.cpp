/*
 * Turns undo and deletion into separate presses on the caller's KeySender, and keeps no state
 * between calls.
 */
#include "pasting/Keystrokes.h"

#include "platform/KeySender.h"

namespace larkspan::Keystrokes {

void undo(KeySender& keys)
{
    keys.press(KeySender::Key::Z, KeySender::Control);
}

void backspaces(KeySender& keys, int count)
{
    for (int i = 0; i < count; ++i)
        keys.press(KeySender::Key::Backspace, KeySender::NoModifier);
}

} // namespace larkspan::Keystrokes
