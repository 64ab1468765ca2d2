/*
 * Builds the shortcut help rows for QML from one snapshot of the settings, the paste stack and the
 * host's answers. No row is kept between reads: the change signals of the settings and the stack
 * lead to rowsChanged, and the next read of rows() takes a new snapshot. Search hints travel as
 * plain names, from hintFor() out to QML and back in through hintRow().
 */
#include "window/ShortcutsHelpModel.h"

#include "pasting/PasteStack.h"
#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "window/WindowServices.h"

namespace larkspan {

ShortcutsHelpModel::ShortcutsHelpModel(AppSettings& settings, PasteStack& stack, WindowHost& host, QObject* parent)
    : QObject(parent), m_settings(settings), m_stack(stack), m_host(host)
{
    // rowsChanged carries no data; it only tells QML to read rows() again. The host has no
    // connection here, so a change in its answers shows at the next read, which refresh() can
    // bring about.
    connect(&settings, &AppSettings::quickPasteKeysChanged, this, &ShortcutsHelpModel::rowsChanged);
    connect(&settings, &AppSettings::quickPasteModifierChanged, this, &ShortcutsHelpModel::rowsChanged);
    connect(&settings, &AppSettings::shortcutsChanged, this, &ShortcutsHelpModel::rowsChanged);
    connect(&settings, &AppSettings::hotKeyChanged, this, &ShortcutsHelpModel::rowsChanged);
    connect(&stack, &PasteStack::isActiveChanged, this, &ShortcutsHelpModel::rowsChanged);
    connect(&stack, &PasteStack::queueChanged, this, &ShortcutsHelpModel::rowsChanged);
}

ShortcutsHelp::Inputs ShortcutsHelpModel::inputs() const
{
    ShortcutsHelp::Inputs in;
    in.openKeys = m_settings.shortcut(ShortcutAction::open).displayText();
    in.screenshotKeys = m_settings.shortcut(ShortcutAction::screenshot).displayText();
    in.stackKeys = m_settings.shortcut(ShortcutAction::pasteStack).displayText();
    in.quickPasteModifier = displaySymbols(m_settings.quickPasteModifier());
    in.quickPasteOn = m_settings.quickPasteKeys();
    in.stackActive = m_stack.isActive();
    in.stackQueued = m_stack.count();
    in.canSendKeys = m_host.canSendKeys();
    in.canCaptureScreen = m_host.canCaptureScreenText();
    return in;
}

QVariantMap ShortcutsHelpModel::toMap(const HelpRow& row)
{
    // Indexed by the value of ControlType, so the order must match the enum: toggle is 1 and gives
    // "toggle". A new control type needs its name here, or the lookup reads past the end.
    static const char* const controls[] = {"none", "toggle", "button"};
    QVariantMap map;
    map.insert(QStringLiteral("kind"), toString(row.kind));
    map.insert(QStringLiteral("title"), row.title);
    map.insert(QStringLiteral("keys"), row.keys);
    map.insert(QStringLiteral("detail"), row.detail);
    map.insert(QStringLiteral("control"), QString::fromLatin1(controls[int(row.control.type)]));
    // Both control fields are filled for every type, so QML finds the same keys in each row; a
    // toggle that is on gives true here and an empty buttonTitle.
    map.insert(QStringLiteral("on"), row.control.on);
    map.insert(QStringLiteral("buttonTitle"), row.control.title);
    return map;
}

QVariantList ShortcutsHelpModel::rows() const
{
    QVariantList out;
    for (const HelpRow& row : ShortcutsHelp::rows(inputs()))
        out.append(toMap(row));
    return out;
}

QString ShortcutsHelpModel::hintFor(const QString& searchText) const
{
    const std::optional<ShortcutsHelp::Hint> hint = ShortcutsHelp::hint(searchText);
    if (!hint)
        return {};
    // These names must stay the same as those hintRow() compares with, or a hint would show no
    // row.
    switch (*hint) {
    case ShortcutsHelp::Hint::pasteStack: return QStringLiteral("pasteStack");
    case ShortcutsHelp::Hint::quickPaste: return QStringLiteral("quickPaste");
    case ShortcutsHelp::Hint::screenshot: return QStringLiteral("screenshot");
    case ShortcutsHelp::Hint::overview: return QStringLiteral("overview");
    }
    return {};
}

QVariantMap ShortcutsHelpModel::hintRow(const QString& hint) const
{
    std::optional<ShortcutsHelp::Hint> h;
    if (hint == u"pasteStack")
        h = ShortcutsHelp::Hint::pasteStack;
    else if (hint == u"quickPaste")
        h = ShortcutsHelp::Hint::quickPaste;
    else if (hint == u"screenshot")
        h = ShortcutsHelp::Hint::screenshot;
    // "overview" ends here too, like an unknown or empty name, and gives an empty map.
    if (!h)
        return {};
    const std::optional<HelpRow> row = ShortcutsHelp::row(*h, inputs());
    return row ? toMap(*row) : QVariantMap();
}

void ShortcutsHelpModel::setQuickPaste(bool on)
{
    m_settings.setQuickPasteKeys(on);
}

void ShortcutsHelpModel::toggleStack()
{
    // Starting empties what an earlier run left in the queue first; stopping discards the waiting
    // texts after the stack is off.
    m_stack.toggle();
}

void ShortcutsHelpModel::capture()
{
    // Asked again at the moment of the click, since the row may have been built while the answer
    // was different.
    if (m_host.canCaptureScreenText())
        m_host.captureScreenText();
}

} // namespace larkspan
