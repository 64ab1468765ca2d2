#pragma once

#include <QUrl>

namespace larkspan {

// Whether the system lets the application read the clipboard. The X11 clipboard has no such
// permission: it is always `unrestricted` there.
enum class ClipboardAccess {
    allowed,      // the user lets the application read the clipboard at all times
    notAskedYet,  // the system's default behaviour is in force; the user has not decided
    asks,         // the system asks the user each time the application reads
    denied,       // the user refused; the store reads nothing
    unrestricted, // the system has no such setting
};

// Tells whether the system lets the application read the clipboard now.
class ClipboardAccessCheck {
public:
    virtual ~ClipboardAccessCheck() = default;
    virtual ClipboardAccess clipboardAccess() const = 0;
};

namespace ClipboardAccessInfo {
// The desktop settings page the windows' buttons open for clipboard privacy. X11 desktops have
// no such page: the link is empty and the buttons stay hidden.
inline QUrl settingsURL()
{
    return {};
}
} // namespace ClipboardAccessInfo

} // namespace larkspan
