#pragma once

#include <QString>

namespace larkspan {

// Synthetic key presses sent to the application in front.
class KeySender {
public:
    enum class Key { V, Z, Backspace, Return, Tab, Left, Insert };
    enum Modifier { NoModifier = 0, Control = 1, Shift = 2 };

    virtual ~KeySender() = default;

    // Whether synthetic keys can reach other applications (the stand-in for the permission test);
    // never asks the user.
    virtual bool canSendKeys() const = 0;
    // Asks the desktop to grant the permission, where it has such a question; may do nothing.
    virtual void requestPermission() = 0;

    // One press (down, then up) of `key` with exactly the given modifiers: modifier keys the user
    // still holds are released first, so they do not leak into the press.
    virtual void press(Key key, int modifiers) = 0;
    // Types one short run of text (at most a few characters) as it is, whatever the keyboard layout.
    virtual void typeText(const QString& text) = 0;
    // The desktop's error signal (the keyboard bell): something asked for could not be done.
    virtual void beep() = 0;
};

} // namespace larkspan
