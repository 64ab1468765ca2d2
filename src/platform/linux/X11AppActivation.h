#pragma once

#include "platform/AppActivation.h"

#include <QByteArray>
#include <QString>

#include <functional>

typedef struct _XDisplay Display;

namespace larkspan {

// The front application and its re-activation on X11: the window manager's _NET_ACTIVE_WINDOW (the
// input focus when no window manager runs), the window's process (_NET_WM_PID, else the X-Resource
// extension's record of its client), WM_CLASS and its desktop-entry id where the toolkit publishes
// one; activation by a _NET_ACTIVE_WINDOW request to the window manager, or by focusing the window
// directly without one.
class X11AppActivation : public AppActivation {
public:
    // An application's identity from its desktop-entry id (empty when unknown) and WM_CLASS class;
    // the program passes the privacy layer's rule. Without one: the desktop-entry id when known,
    // else the class in lower case.
    using Identify = std::function<QString(const QString& desktopEntryId, const QString& wmClass)>;

    explicit X11AppActivation(const QByteArray& displayName = {}, Identify identify = {});
    ~X11AppActivation() override;
    X11AppActivation(const X11AppActivation&) = delete;
    X11AppActivation& operator=(const X11AppActivation&) = delete;

    std::optional<RunningApp> frontmost() const override;
    void activate(const RunningApp& app) override;

    // What the desktop says about one window (its process, identity and name).
    std::optional<RunningApp> describe(unsigned long window) const;
    // The program that owns the CLIPBOARD selection: the X server's record of the owner window's
    // client process (X-Resource extension), named by a top-level window of that process, else by
    // its command name and desktop entry. Nothing when the server cannot tell, or it is this
    // process.
    std::optional<RunningApp> clipboardOwner() const;

private:
    bool hasWindowManager() const;
    unsigned long activeWindow() const;
    qint64 clientProcess(unsigned long window) const;
    // The window's process: its _NET_WM_PID, else the server's record of its client; 0 when unknown.
    qint64 windowProcess(unsigned long window) const;
    unsigned long topLevelWindowOf(qint64 pid) const;
    QString identify(const QString& desktopEntryId, const QString& wmClass) const;

    Identify m_identify;
    Display* m_display = nullptr;
};

} // namespace larkspan
