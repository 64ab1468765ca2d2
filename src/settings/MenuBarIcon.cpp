/*
 * Holds the fixed table of status icon symbols and checks a name against it by linear search,
 * matching the exact, case-sensitive name.
 */
#include "settings/MenuBarIcon.h"

namespace larkspan {

const QList<MenuBarIcon::Symbol>& MenuBarIcon::symbols()
{
    // Keep a row for defaultSymbol(), or the fallback name would itself be unknown.
    static const QList<Symbol> table{
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("Clipboard")},
        {QStringLiteral("list.bullet.clipboard"), QStringLiteral("Clipboard list")},
        {QStringLiteral("tray.full"), QStringLiteral("Tray")},
        {QStringLiteral("paperclip"), QStringLiteral("Paperclip")},
        {QStringLiteral("pin"), QStringLiteral("Pin")},
    };
    return table;
}

bool MenuBarIcon::isKnown(const QString& name)
{
    for (const Symbol& s : symbols())
        if (s.name == name)
            return true;
    return false;
}

} // namespace larkspan
