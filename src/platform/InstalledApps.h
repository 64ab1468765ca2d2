#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The applications installed on this desktop, as the self-check and the application picker list them.
class InstalledApps {
public:
    struct App {
        QString desktopId; // the desktop entry's id ("org.gnome.Terminal")
        QString name;      // its Name, as menus show it
        bool operator==(const App&) const = default;
    };

    virtual ~InstalledApps() = default;
    // The installed application an identity (a desktop-entry id, or a lower-cased WM_CLASS class)
    // stands for; nothing when none is installed.
    virtual std::optional<App> locate(const QString& identity) const = 0;
    // An application as the application picker lists it.
    struct Listed {
        QString desktopId;
        QString name;
        QString icon; // its Icon: a theme icon name (or a file path)
        bool operator==(const Listed&) const = default;
    };
    // Every application a menu would show (hidden and NoDisplay entries left out), in no set order.
    virtual QList<Listed> all() const { return {}; }
};

} // namespace larkspan
