#pragma once

#include <QHash>
#include <QJsonValue>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <qnamespace.h>

#include <optional>

namespace larkspan {

// One global shortcut: a virtual key code and modifier bits. The stored form keeps the original
// key codes and modifier bits (Control 0x1000, Option 0x0800, Shift 0x0200, Command 0x0100); on
// this desktop Control shows as Ctrl, Option as Alt and Command as Super ("Ctrl+Alt+V").
struct Shortcut {
    static constexpr int Control = 0x1000;
    static constexpr int Option = 0x0800;
    static constexpr int Shift = 0x0200;
    static constexpr int Command = 0x0100;
    static constexpr int AllModifiers = Control | Option | Shift | Command;

    int keyCode = 0;
    int modifiers = 0;

    bool operator==(const Shortcut&) const = default;

    // Display pieces in a fixed order: "Ctrl", "Alt", "Shift", "Super" for the bits that are set,
    // then the key's name.
    QStringList parts() const;
    // The pieces joined with "+", e.g. "Ctrl+Alt+V".
    QString displayText() const;

    // The display name of a key code; a code outside the table gives "Key " and the code.
    static QString keyName(int keyCode);
    // Qt's keyboard modifiers as modifier bits (Ctrl, Alt, Shift, Meta); other flags are ignored.
    static int carbonModifiers(Qt::KeyboardModifiers flags);

    QJsonObject toJson() const;
    // Both "keyCode" and "modifiers" are required integers; anything else gives nothing.
    static std::optional<Shortcut> fromJson(const QJsonValue& value);
};

inline size_t qHash(const Shortcut& s, size_t seed = 0)
{
    return qHashMulti(seed, s.keyCode, s.modifiers);
}

// The global actions that have a user-chosen shortcut, in their fixed order.
enum class ShortcutAction { open, screenshot, pasteStack };

QString toString(ShortcutAction action);
std::optional<ShortcutAction> shortcutActionFromString(const QString& raw);
QList<ShortcutAction> allShortcutActions();
// "Open Larkspan", "Screenshot to text", "Paste stack".
QString title(ShortcutAction action);
// The hot-key identifier: 1, 2, 3.
quint32 hotKeyId(ShortcutAction action);
// Ctrl+Alt with V, T or B: what a reset puts back.
Shortcut standardShortcut(ShortcutAction action);

// The modifier pair that, held with a digit 1 to 9, pastes the history entry of that number.
enum class QuickPasteModifier { controlOption, controlCommand, optionCommand, controlShift };

QString toString(QuickPasteModifier modifier);
std::optional<QuickPasteModifier> quickPasteModifierFromString(const QString& raw);
QList<QuickPasteModifier> allQuickPasteModifiers();
int carbonBits(QuickPasteModifier modifier);
// The pair as shown, e.g. "Ctrl+Alt".
QString displaySymbols(QuickPasteModifier modifier);
// The settings page's label, e.g. "Ctrl+Alt + number".
QString label(QuickPasteModifier modifier);

// The key codes of the digits 1 to 9, in that order (the quick-paste keys).
const QList<int>& quickPasteDigitKeyCodes();

// Where the open hot key shows the popover.
enum class OpenLocation { cursor, menuBar };

QString toString(OpenLocation location);
std::optional<OpenLocation> openLocationFromString(const QString& raw);
QList<OpenLocation> allOpenLocations();
// "Text cursor", "Tray icon".
QString title(OpenLocation location);

} // namespace larkspan
