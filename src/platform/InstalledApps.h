#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// The applications installed on this desktop, as the self-check lists them.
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
};

} // namespace larkspan
