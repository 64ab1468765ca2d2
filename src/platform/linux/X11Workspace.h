#pragma once

#include "platform/Workspace.h"
#include "platform/linux/X11AppActivation.h"

namespace larkspan {

// The front application on X11: the active window's process, WM_CLASS and desktop entry (see
// X11AppActivation, which the paste road uses too, so both name applications alike); and the
// program holding the clipboard, found from the selection owner's client process.
class X11Workspace : public Workspace {
public:
    explicit X11Workspace(const QByteArray& displayName = {}, X11AppActivation::Identify identify = {})
        : m_windows(displayName, std::move(identify))
    { }
    std::optional<RunningApp> frontmostApplication() const override { return m_windows.frontmost(); }
    std::optional<RunningApp> clipboardOwner() const override { return m_windows.clipboardOwner(); }

private:
    X11AppActivation m_windows;
};

} // namespace larkspan
