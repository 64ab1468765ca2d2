#include "window/KeyPress.h"

namespace larkspan {

namespace {

// X key codes of the evdev keyboard model (kernel code + 8), which every current X server and
// XWayland use: they name a key's place whatever the layout maps it to.
std::optional<int> digitOfKeyCode(quint32 code)
{
    if (code >= 10 && code <= 18) // the digit row, 1 to 9
        return int(code) - 9;
    switch (code) {
    case 19: return 0;
    case 79: return 7; // keypad
    case 80: return 8;
    case 81: return 9;
    case 83: return 4;
    case 84: return 5;
    case 85: return 6;
    case 87: return 1;
    case 88: return 2;
    case 89: return 3;
    case 90: return 0;
    default: return std::nullopt;
    }
}

} // namespace

Qt::KeyboardModifiers KeyPress::held() const
{
    return modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

std::optional<int> KeyPress::positionDigit() const
{
    if (nativeScanCode != 0) {
        if (const auto digit = digitOfKeyCode(nativeScanCode))
            return digit;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    return std::nullopt;
}

std::optional<int> KeyPress::typedDigit() const
{
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9'))
        return text.at(0).unicode() - u'0';
    return std::nullopt;
}

} // namespace larkspan
