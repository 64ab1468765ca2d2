#include "pasting/Keystrokes.h"

#include "platform/KeySender.h"
#include "privacy/PasteGuard.h"

namespace larkspan::Keystrokes {

void paste(KeySender& keys, const std::optional<QString>& destination)
{
    const bool terminal = PasteGuard::terminalApps().contains(destination);
    keys.press(KeySender::Key::V, KeySender::Control | (terminal ? KeySender::Shift : 0));
}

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
