#pragma once

#include <QList>
#include <QString>

namespace larkspan {

// The symbols the user can choose for the status icon, in the order they are offered.
struct MenuBarIcon {
    struct Symbol {
        QString name;  // the stored symbol name, e.g. "doc.on.clipboard"
        QString label; // what the settings page shows, e.g. "Clipboard"
        bool operator==(const Symbol&) const = default;
    };

    static const QList<Symbol>& symbols();
    static bool isKnown(const QString& name);
    // The symbol used when the stored one is not in the table.
    static QString defaultSymbol() { return QStringLiteral("doc.on.clipboard"); }
};

} // namespace larkspan
