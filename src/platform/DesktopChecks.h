#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// What this desktop lets the program do, tested afresh on every call and without asking the user.
// On X11 nothing is granted per application: each answer says what works here now.
class DesktopChecks {
public:
    virtual ~DesktopChecks() = default;
    // Synthetic keys reach other programs: pasting for you and snippet expansion.
    virtual bool canSendKeys() const = 0;
    // The screen's pixels can be read: screenshot to text.
    virtual bool canCaptureScreen() const = 0;
    // A tray shows the status icon.
    virtual bool hasTray() const = 0;
    // Another program that holds the application's name on the session bus (its executable and
    // process), so that automations and a second start reach it instead of Larkspan; none while the
    // name is Larkspan's.
    virtual std::optional<QString> nameHeldBy() const { return std::nullopt; }
};

} // namespace larkspan
