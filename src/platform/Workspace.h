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
};

} // namespace larkspan
