#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// A running application as the paste road sees it: the window that was in front, the process that
// owns it, and its identity (AppIdentity::of) and display name when they are known.
struct RunningApp {
    qint64 pid = 0;
    quint64 window = 0;
    std::optional<QString> bundleID;
    std::optional<QString> name;
    // Its desktop entry (or program file) says it is a screenshot tool: a picture it copies is a
    // screenshot.
    bool screenshotTool = false;
    bool operator==(const RunningApp&) const = default;
};

// Finding the application in front and bringing an earlier one back to the front.
class AppActivation {
public:
    virtual ~AppActivation() = default;
    // The application whose window is in front now, or nothing.
    virtual std::optional<RunningApp> frontmost() const = 0;
    // Asks the desktop to bring the application's window to the front (no waiting).
    virtual void activate(const RunningApp& app) = 0;
};

} // namespace larkspan
