#pragma once

#include "platform/Workspace.h"
#include "platform/linux/X11AppActivation.h"

#include <QByteArray>

namespace larkspan {

// The front application on X11: the active window's process, WM_CLASS and desktop entry (see
// X11AppActivation, which the paste road uses too, so both name applications alike); the program
// holding the clipboard, found from the selection owner's client process; the screens as the
// windowing system reports them and the windows the window manager lists (_NET_CLIENT_LIST, else
// the root's mapped children), with their frames (_NET_FRAME_EXTENTS).
class X11Workspace : public Workspace {
public:
    explicit X11Workspace(const QByteArray& displayName = {}, X11AppActivation::Identify identify = {})
        : m_displayName(displayName), m_windows(displayName, std::move(identify))
    { }
    std::optional<RunningApp> frontmostApplication() const override { return m_windows.frontmost(); }
    std::optional<RunningApp> clipboardOwner() const override { return m_windows.clipboardOwner(); }
    QList<QSize> screenSizes() const override;
    WindowSizes shownWindowSizes() const override;

    // The sizes of the windows shown on the display now (see shownWindowSizes); at most
    // kMostWindows windows are looked at.
    static QList<QSize> windowSizesOn(const QByteArray& displayName);
    static constexpr long kMostWindows = 1024;

private:
    QByteArray m_displayName;
    X11AppActivation m_windows;
};

} // namespace larkspan
