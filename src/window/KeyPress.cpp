/*
 * Works out which stored shortcut code, digit or modifier one key press stands for. Two sources
 * serve: the native code, which names a place on the keyboard whatever the layout, and Qt's key,
 * which follows the layout and is the fallback. The two code tables give the same stored code for
 * the same key of a US layout, and have to stay in step for a saved shortcut to work from either.
 */
#include "window/KeyPress.h"

#include "settings/Shortcut.h"

#include <QHash>

namespace larkspan {

namespace {

// X key codes of the evdev keyboard model (kernel code + 8), which every current X server and
// XWayland use: they name a key's place whatever the layout maps it to.
std::optional<int> digitOfKeyCode(quint32 code)
{
    // Code 10 gives 1 and code 18 gives 9; 0 sits after 9 on the row, so code 19 is handled apart.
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

// X key code (evdev) -> stored key code of the same place on a US keyboard.
const QHash<quint32, int>& shortcutCodesByPlace()
{
    // The stored codes do not run in step with the places: 14 and 15, the digits 5 and 6, give 23
    // and 22, as Key_5 and Key_6 do below.
    static const QHash<quint32, int> table = {
        {9, 53},   {10, 18},  {11, 19},  {12, 20},  {13, 21},   {14, 23},   {15, 22},   {16, 26},   {17, 28}, {18, 25},
        {19, 29},  {20, 27},  {21, 24},  {22, 51},  {23, 48},   {24, 12},   {25, 13},   {26, 14},   {27, 15}, {28, 17},
        {29, 16},  {30, 32},  {31, 34},  {32, 31},  {33, 35},   {34, 33},   {35, 30},   {36, 36},   {38, 0},  {39, 1},
        {40, 2},   {41, 3},   {42, 5},   {43, 4},   {44, 38},   {45, 40},   {46, 37},   {47, 41},   {48, 39}, {49, 50},
        {51, 42},  {52, 6},   {53, 7},   {54, 8},   {55, 9},    {56, 11},   {57, 45},   {58, 46},   {59, 43}, {60, 47},
        {61, 44},  {65, 49},  {67, 122}, {68, 120}, {69, 99},   {70, 118},  {71, 96},   {72, 97},   {73, 98}, {74, 100},
        {75, 101}, {76, 109}, {95, 103}, {96, 111}, {111, 126}, {113, 123}, {114, 124}, {116, 125},
    };
    return table;
}

// Qt key -> stored key code, for presses that carry no native code.
const QHash<int, int>& shortcutCodesByQtKey()
{
    static const QHash<int, int> table = [] {
        QHash<int, int> t;
        const std::pair<int, int> pairs[] = {
            {Qt::Key_A, 0},       {Qt::Key_S, 1},          {Qt::Key_D, 2},
            {Qt::Key_F, 3},       {Qt::Key_H, 4},          {Qt::Key_G, 5},
            {Qt::Key_Z, 6},       {Qt::Key_X, 7},          {Qt::Key_C, 8},
            {Qt::Key_V, 9},       {Qt::Key_B, 11},         {Qt::Key_Q, 12},
            {Qt::Key_W, 13},      {Qt::Key_E, 14},         {Qt::Key_R, 15},
            {Qt::Key_Y, 16},      {Qt::Key_T, 17},         {Qt::Key_1, 18},
            {Qt::Key_2, 19},      {Qt::Key_3, 20},         {Qt::Key_4, 21},
            {Qt::Key_6, 22},      {Qt::Key_5, 23},         {Qt::Key_Equal, 24},
            {Qt::Key_9, 25},      {Qt::Key_7, 26},         {Qt::Key_Minus, 27},
            {Qt::Key_8, 28},      {Qt::Key_0, 29},         {Qt::Key_BracketRight, 30},
            {Qt::Key_O, 31},      {Qt::Key_U, 32},         {Qt::Key_BracketLeft, 33},
            {Qt::Key_I, 34},      {Qt::Key_P, 35},         {Qt::Key_Return, 36},
            {Qt::Key_L, 37},      {Qt::Key_J, 38},         {Qt::Key_Apostrophe, 39},
            {Qt::Key_K, 40},      {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42},
            {Qt::Key_Comma, 43},  {Qt::Key_Slash, 44},     {Qt::Key_N, 45},
            {Qt::Key_M, 46},      {Qt::Key_Period, 47},    {Qt::Key_Tab, 48},
            {Qt::Key_Space, 49},  {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51},
            {Qt::Key_Escape, 53}, {Qt::Key_Left, 123},     {Qt::Key_Right, 124},
            {Qt::Key_Down, 125},  {Qt::Key_Up, 126},       {Qt::Key_F1, 122},
            {Qt::Key_F2, 120},    {Qt::Key_F3, 99},        {Qt::Key_F4, 118},
            {Qt::Key_F5, 96},     {Qt::Key_F6, 97},        {Qt::Key_F7, 98},
            {Qt::Key_F8, 100},    {Qt::Key_F9, 101},       {Qt::Key_F10, 109},
            {Qt::Key_F11, 103},   {Qt::Key_F12, 111},
        };
        for (const auto& [key, code] : pairs)
            t.insert(key, code);
        return t;
    }();
    return table;
}

} // namespace

std::optional<int> KeyPress::shortcutKeyCode() const
{
    if (isModifierKey())
        return std::nullopt;
    // A native code settles the matter, even with no result: a place outside the table is not
    // tried again by its Qt key. Place 24 gives 12, the code of Key_Q, also on a layout where that
    // key types A.
    if (nativeScanCode != 0) {
        const auto& byPlace = shortcutCodesByPlace();
        // Looked up with constFind because 0 is a real stored code, that of Key_A; value() would
        // give the same 0 for a missing key.
        const auto it = byPlace.constFind(nativeScanCode);
        return it == byPlace.constEnd() ? std::nullopt : std::optional<int>(*it);
    }
    // The keypad's keys have codes of their own that no shortcut stores.
    if (modifiers & Qt::KeypadModifier)
        return std::nullopt;
    const auto& byKey = shortcutCodesByQtKey();
    const auto it = byKey.constFind(key);
    return it == byKey.constEnd() ? std::nullopt : std::optional<int>(*it);
}

bool KeyPress::isModifierKey() const
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch: return true;
    default: return false;
    }
}

// Speaks of the pressed key itself, not of those held with it. Some keys that isModifierKey
// accepts give 0 here, such as AltGr and Caps Lock.
int KeyPress::modifierBit() const
{
    switch (key) {
    case Qt::Key_Control: return Shortcut::Control;
    case Qt::Key_Alt: return Shortcut::Option;
    case Qt::Key_Shift: return Shortcut::Shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Shortcut::Command;
    default: return 0;
    }
}

// The two flags taken out tell of the keypad and the layout group, so Ctrl with keypad 1 compares
// equal to plain Ctrl.
Qt::KeyboardModifiers KeyPress::held() const
{
    return modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

// Goes by place first, so the digit row works without Shift on layouts where it types signs, and
// the keypad with Num Lock off. Unlike in shortcutKeyCode, a place that is no digit still falls
// back to Qt's key.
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

// Goes by the text produced: on a French layout the key at code 10 types "&", so this gives
// nothing where positionDigit gives 1. Digits of other scripts do not count.
std::optional<int> KeyPress::typedDigit() const
{
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9'))
        return text.at(0).unicode() - u'0';
    return std::nullopt;
}

} // namespace larkspan
