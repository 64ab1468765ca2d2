#pragma once

namespace larkspan {

class KeySender;

// The key presses with which the application acts on the application in front. Callers check
// KeySender::canSendKeys() first. The paste itself is PasteDelivery's: it depends on the
// destination.
namespace Keystrokes {

// Ctrl+Z.
void undo(KeySender& keys);
// `count` presses of Backspace without modifiers; nothing for 0 or less.
void backspaces(KeySender& keys, int count);

} // namespace Keystrokes

} // namespace larkspan
