#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace larkspan {

// An AI application for which Safe Paste is offered.
struct KnownAIApp {
    QString name;                // display name
    QString bundleID;            // the identifier the application carries on the other system
    bool confirmed = false;      // that identifier was confirmed on a real machine, not taken from a listing
    QStringList linuxIdentities; // desktop-entry ids and lower-cased WM_CLASS classes on this desktop

    bool operator==(const KnownAIApp&) const = default;

    // The table, in the order the settings page lists it.
    static const QList<KnownAIApp>& all();
    // True when the identity equals one of a row's identities exactly (letter case counts).
    static bool isKnown(const QString& identity);
    // The rows, in table order, whose application is installed: one of its desktop entries can be
    // found in the XDG application folders.
    static QList<KnownAIApp> installed();
    // The same with another test for "this application identity is installed".
    static QList<KnownAIApp> installed(const std::function<bool(const QString& identity)>& isInstalled);
};

} // namespace larkspan
