#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace larkspan {

// How applications are told apart. On this desktop an application's identity (what other code calls its
// "bundle identifier") is its desktop-entry id when that is known, else the class part of its WM_CLASS
// in lower case. Tables of applications list, beside the identifiers the application carries on other
// systems, its desktop-entry ids and lower-cased WM_CLASS classes. Every table is matched here.
namespace AppIdentity {

// The identity of an application from what the window system tells about it.
QString of(QStringView desktopEntryId, QStringView wmClass);

// An identity as tables compare it: a desktop-file name ("org.gnome.Terminal.desktop") loses its
// ".desktop" suffix; letter case is kept, since desktop-entry ids are case-sensitive.
QString normalized(QStringView identity);

} // namespace AppIdentity

// A set of application identities, compared whole and case-sensitively after normalisation.
class AppIdentitySet {
public:
    AppIdentitySet() = default;
    AppIdentitySet(std::initializer_list<QStringView> identities);
    explicit AppIdentitySet(const QStringList& identities);

    bool contains(QStringView identity) const;
    bool contains(const std::optional<QString>& identity) const
    {
        return identity.has_value() && contains(QStringView(*identity));
    }
    AppIdentitySet united(const AppIdentitySet& other) const;
    const QSet<QString>& identities() const { return m_identities; }
    qsizetype size() const { return m_identities.size(); }

private:
    QSet<QString> m_identities;
};

} // namespace larkspan
