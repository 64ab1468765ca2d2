/*
 * Describes global shortcuts as a key code plus modifier bits, and turns them into display text
 * and JSON. The same key codes and bits serve the default shortcuts, the quick-paste modifier
 * pairs and the digit keys, so the name table and these lists must agree. Each enum has a name
 * table that converts it to raw text and back, while separate functions give the wording shown to
 * the user.
 */
#include "settings/Shortcut.h"

#include "base/EnumNames.h"

#include <QHash>

#include <climits>

namespace larkspan {

namespace {

// Builds the map from key code to display name. The codes follow no alphabetic or numeric order,
// so each one is paired with its name by hand.
QHash<int, QString> buildKeyNames()
{
    QHash<int, QString> names;
    const std::pair<int, const char*> letters[] = {
        {0, "A"},  {11, "B"}, {8, "C"},  {2, "D"},  {14, "E"}, {3, "F"},   {5, "G"},  {4, "H"},  {34, "I"}, {38, "J"},
        {40, "K"}, {37, "L"}, {46, "M"}, {45, "N"}, {31, "O"}, {35, "P"},  {12, "Q"}, {15, "R"}, {1, "S"},  {17, "T"},
        {32, "U"}, {9, "V"},  {13, "W"}, {7, "X"},  {16, "Y"}, {6, "Z"},   {29, "0"}, {18, "1"}, {19, "2"}, {20, "3"},
        {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"},  {27, "-"}, {24, "="}, {33, "["}, {30, "]"},
        {41, ";"}, {39, "'"}, {43, ","}, {47, "."}, {44, "/"}, {42, "\\"}, {50, "`"},
    };
    for (const auto& [code, name] : letters)
        names.insert(code, QString::fromLatin1(name));
    const std::pair<int, const char16_t*> others[] = {
        {49, u"Space"},   {36, u"\u21A9"},  {48, u"\u21E5"},  {51, u"\u232B"},  {53, u"\u238B"},
        {123, u"\u2190"}, {124, u"\u2192"}, {126, u"\u2191"}, {125, u"\u2193"},
    };
    // These names hold arrows and key symbols outside Latin-1, hence UTF-16 here and not the
    // fromLatin1 used for the letters.
    for (const auto& [code, name] : others)
        names.insert(code, QString::fromUtf16(name));
    // Position decides the name: index 0 (code 122) becomes F1 and index 11 (code 111) becomes
    // F12. Reordering the codes would mislabel keys, and the loop bound must match their number.
    const int functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (int i = 0; i < 12; ++i)
        names.insert(functionKeys[i], QStringLiteral("F%1").arg(i + 1));
    return names;
}

const QHash<int, QString>& keyNames()
{
    // Built on the first call and shared afterwards; C++ makes this initialization happen once
    // even with several threads.
    static const QHash<int, QString> names = buildKeyNames();
    return names;
}

} // namespace

QStringList Shortcut::parts() const
{
    QStringList out;
    if (modifiers & Control)
        out << QStringLiteral("Ctrl");
    if (modifiers & Option)
        out << QStringLiteral("Alt");
    if (modifiers & Shift)
        out << QStringLiteral("Shift");
    if (modifiers & Command)
        out << QStringLiteral("Super");
    // The key name goes last whatever bits are set; displaySymbols() depends on that when it drops
    // the final piece.
    out << keyName(keyCode);
    return out;
}

QString Shortcut::displayText() const
{
    return parts().join(QLatin1Char('+'));
}

QString Shortcut::keyName(int keyCode)
{
    const auto& names = keyNames();
    const auto it = names.constFind(keyCode);
    if (it != names.constEnd())
        return *it;
    return QStringLiteral("Key %1").arg(keyCode);
}

// Qt's flag values differ from the stored bits, so each flag is translated separately: Ctrl with
// Alt gives 0x1000 | 0x0800 = 0x1800.
int Shortcut::carbonModifiers(Qt::KeyboardModifiers flags)
{
    int bits = 0;
    if (flags & Qt::ControlModifier)
        bits |= Control;
    if (flags & Qt::AltModifier)
        bits |= Option;
    if (flags & Qt::ShiftModifier)
        bits |= Shift;
    if (flags & Qt::MetaModifier)
        bits |= Command;
    return bits;
}

QJsonObject Shortcut::toJson() const
{
    return QJsonObject{{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifiers"), modifiers}};
}

namespace {
// A JSON number that is a whole number within int range.
std::optional<int> jsonInt(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The cast drops any fraction, so 2.5 becomes 2, no longer compares equal and is refused.
    if (d != static_cast<double>(static_cast<long long>(d)) || d < INT_MIN || d > INT_MAX)
        return std::nullopt;
    return static_cast<int>(d);
}
} // namespace

std::optional<Shortcut> Shortcut::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto code = jsonInt(o.value(QLatin1String("keyCode")));
    const auto mods = jsonInt(o.value(QLatin1String("modifiers")));
    // Tests whether the numbers are present, not whether they are nonzero: key code 0 is the
    // letter A, and modifiers of 0 mean none.
    if (!code || !mods)
        return std::nullopt;
    return Shortcut{*code, *mods};
}

// ShortcutAction

namespace {

constexpr auto kActionNames = enumNames<ShortcutAction>({
    {ShortcutAction::open, u"open"},
    {ShortcutAction::screenshot, u"screenshot"},
    {ShortcutAction::pasteStack, u"pasteStack"},
});
// Stops the build if two actions share a name, which would make reading the raw text back
// ambiguous.
static_assert(kActionNames.isOneToOne());

} // namespace

QString toString(ShortcutAction action)
{
    return kActionNames.name(action);
}

std::optional<ShortcutAction> shortcutActionFromString(const QString& raw)
{
    return kActionNames.value(raw);
}

QList<ShortcutAction> allShortcutActions()
{
    return kActionNames.values();
}

QString title(ShortcutAction action)
{
    // Without a default case, compilers can warn when a new action is not handled; the return
    // after the switch covers values outside the enum.
    switch (action) {
    case ShortcutAction::open: return QStringLiteral("Open Larkspan");
    case ShortcutAction::screenshot: return QStringLiteral("Screenshot to text");
    case ShortcutAction::pasteStack: return QStringLiteral("Paste stack");
    }
    return {};
}

// Ids are spelled out and not derived from the enum order, so reordering the actions leaves them
// unchanged. 0 belongs to no action.
quint32 hotKeyId(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::open: return 1;
    case ShortcutAction::screenshot: return 2;
    case ShortcutAction::pasteStack: return 3;
    }
    return 0;
}

Shortcut standardShortcut(ShortcutAction action)
{
    const int controlOption = Shortcut::Control | Shortcut::Option;
    switch (action) {
    // Code 9 is V in the key name table, so this shows as Ctrl+Alt+V; 17 below is T and 11 is B.
    case ShortcutAction::open: return {9, controlOption};
    // Ctrl+Alt+T opens a terminal on most Linux desktops: screen text takes Shift too.
    case ShortcutAction::screenshot: return {17, controlOption | Shortcut::Shift};
    case ShortcutAction::pasteStack: return {11, controlOption};
    }
    return {9, controlOption};
}

// QuickPasteModifier

namespace {

// The raw texts are separate from what the user sees: controlOption is displayed as Ctrl+Alt.
constexpr auto kModifierNames = enumNames<QuickPasteModifier>({
    {QuickPasteModifier::controlOption, u"controlOption"},
    {QuickPasteModifier::controlCommand, u"controlCommand"},
    {QuickPasteModifier::optionCommand, u"optionCommand"},
    {QuickPasteModifier::controlShift, u"controlShift"},
});
static_assert(kModifierNames.isOneToOne());

} // namespace

QString toString(QuickPasteModifier modifier)
{
    return kModifierNames.name(modifier);
}

std::optional<QuickPasteModifier> quickPasteModifierFromString(const QString& raw)
{
    return kModifierNames.value(raw);
}

QList<QuickPasteModifier> allQuickPasteModifiers()
{
    return kModifierNames.values();
}

// Each value is the sum of two Shortcut bits: 0x1800 is Control and Option, 0x1100 Control and
// Command, 0x0900 Option and Command, 0x1200 Control and Shift. Change them together with those
// constants.
int carbonBits(QuickPasteModifier modifier)
{
    switch (modifier) {
    case QuickPasteModifier::controlOption: return 0x1800;
    case QuickPasteModifier::controlCommand: return 0x1100;
    case QuickPasteModifier::optionCommand: return 0x0900;
    case QuickPasteModifier::controlShift: return 0x1200;
    }
    return 0x1800;
}

QString displaySymbols(QuickPasteModifier modifier)
{
    // Reuses parts() so the modifier wording stays the same everywhere. Key code 0 is only a
    // filler: controlOption gives "Ctrl", "Alt", "A", and dropping the last piece leaves
    // "Ctrl+Alt".
    QStringList pieces = Shortcut{0, carbonBits(modifier)}.parts();
    pieces.removeLast(); // the key name
    return pieces.join(QLatin1Char('+'));
}

QString label(QuickPasteModifier modifier)
{
    return displaySymbols(modifier) + QStringLiteral(" + number");
}

const QList<int>& quickPasteDigitKeyCodes()
{
    // Index plus one is the digit, so the order matters: 23 is the key for 5 and 22 the key for 6.
    // Sorting the list would swap them.
    static const QList<int> codes{18, 19, 20, 21, 23, 22, 26, 28, 25};
    return codes;
}

// OpenLocation

namespace {

constexpr auto kLocationNames = enumNames<OpenLocation>({
    {OpenLocation::cursor, u"cursor"},
    {OpenLocation::menuBar, u"menuBar"},
});
static_assert(kLocationNames.isOneToOne());

} // namespace

QString toString(OpenLocation location)
{
    return kLocationNames.name(location);
}

std::optional<OpenLocation> openLocationFromString(const QString& raw)
{
    // Text that matches no name gives an empty optional, leaving the choice of fallback to the
    // caller.
    return kLocationNames.value(raw);
}

QList<OpenLocation> allOpenLocations()
{
    return kLocationNames.values();
}

// Wording for display only; it can change without affecting the raw names, as with menuBar, which
// reads "Tray icon".
QString title(OpenLocation location)
{
    switch (location) {
    case OpenLocation::cursor: return QStringLiteral("Text cursor");
    case OpenLocation::menuBar: return QStringLiteral("Tray icon");
    }
    return {};
}

} // namespace larkspan
