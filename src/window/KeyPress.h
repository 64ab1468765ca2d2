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

    bool isDeleteKey() const { return key == Qt::Key_Backspace || key == Qt::Key_Delete; }
};

} // namespace larkspan
