#pragma once

#include "platform/AppActivation.h"

#include <optional>

namespace larkspan {

// The desktop as the history store sees it: which application is in front when a copy is made.
// Its identity (`bundleID`) follows AppIdentity::of; its name is what the desktop shows for it.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The application whose window is in front now, or nothing when none can be told.
    virtual std::optional<RunningApp> frontmostApplication() const = 0;
    // The application holding the clipboard now (the program that made the copy on it), or
    // nothing when the desktop cannot tell or it is this program.
    virtual std::optional<RunningApp> clipboardOwner() const { return std::nullopt; }
};

} // namespace larkspan
