#pragma once

#include "platform/DesktopChecks.h"

namespace larkspan {

class DBusSingleInstance;

// What the problem report says about the desktop's permissions, tested without asking the user.
// On X11 nothing is granted per application: synthetic keys work when the XTEST extension is
// there, and the screen can be read when the root window gives its pixels. Under a session without
// X11 access both are false.
namespace DesktopPermissions {

bool canSendKeys();      // the stand-in for the Accessibility trust test
bool canCaptureScreen(); // the stand-in for the screen-capture pre-flight test

} // namespace DesktopPermissions

// The checks above, whether a tray host (a StatusNotifier or XEmbed tray) runs, and who holds the
// application's name on the session bus.
class DesktopPermissionChecks final : public DesktopChecks {
public:
    bool canSendKeys() const override;
    bool canCaptureScreen() const override;
    bool hasTray() const override;
    std::optional<QString> nameHeldBy() const override;
    // The name as `name` keeps it (none: nobody is asked); it must outlive the checks.
    void followName(const DBusSingleInstance* name) { m_name = name; }

private:
    const DBusSingleInstance* m_name = nullptr;
};

} // namespace larkspan
