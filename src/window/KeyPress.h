#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace larkspan {

// One key press as the window reads it: Qt's key and modifiers, the typed text, and the native
// scan code (on X11 the key code, which names the key's place on the keyboard whatever the layout).
struct KeyPress {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    quint32 nativeScanCode = 0;

    // The modifiers that decide a shortcut: the keypad flag says where the key sits, not what is
    // held, so it is left out.
    Qt::KeyboardModifiers held() const;
    bool holdsExactly(Qt::KeyboardModifiers set) const { return held() == set; }

    // The digit 0 to 9 the key stands for by its place: the digit row (read from the key code, so
    // layouts whose digit row needs Shift count) or the keypad; none for any other key.
    std::optional<int> positionDigit() const;
    // The digit of the typed text, when it is exactly one decimal digit.
    std::optional<int> typedDigit() const;

    // The stored key code of a shortcut for this key, by its place on the keyboard (so a Greek or
    // Russian layout records the same key as a Latin one); none for keys a shortcut cannot hold
    // (modifiers, keypad, media keys). Without a native code the Qt key decides.
    std::optional<int> shortcutKeyCode() const;
    // The key is a modifier or a lock (Ctrl, Alt, Shift, Super, Caps Lock, Num Lock…), never a
    // shortcut's key.
    bool isModifierKey() const;
    // The modifier bit (Shortcut::Control …) of a modifier key; 0 for locks and other keys.
    int modifierBit() const;

    bool isDeleteKey() const { return key == Qt::Key_Backspace || key == Qt::Key_Delete; }
};

} // namespace larkspan
