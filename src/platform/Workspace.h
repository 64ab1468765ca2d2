#pragma once

#include "platform/AppActivation.h"

#include <QList>
#include <QSize>

#include <functional>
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
    // The sizes of the screens now, in device pixels (main thread; asks no server). Empty when the
    // desktop cannot tell.
    virtual QList<QSize> screenSizes() const { return {}; }
    // Something that tells the sizes of the windows shown at the moment it is called, each with
    // and without its frame, in device pixels. It asks the display server on a connection of its
    // own: it may run on any thread, also after the workspace is gone. Empty when the desktop
    // cannot tell.
    using WindowSizes = std::function<QList<QSize>()>;
    virtual WindowSizes shownWindowSizes() const { return {}; }
};

} // namespace larkspan
