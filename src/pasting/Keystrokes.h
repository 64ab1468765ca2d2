#pragma once

#include <QString>

#include <optional>

namespace larkspan {

class KeySender;

// The key presses with which the application acts on the application in front. Callers check
// KeySender::canSendKeys() first.
namespace Keystrokes {

// Ctrl+V, or Ctrl+Shift+V when the destination is a terminal emulator (where Ctrl+V is no paste).
void paste(KeySender& keys, const std::optional<QString>& destination);
// Ctrl+Z.
void undo(KeySender& keys);
// `count` presses of Backspace without modifiers; nothing for 0 or less.
void backspaces(KeySender& keys, int count);

} // namespace Keystrokes

} // namespace larkspan
