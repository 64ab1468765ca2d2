#pragma once

#include "platform/AppActivation.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

typedef struct _XDisplay Display;

namespace larkspan {

// The front application and its re-activation on X11: the window manager's _NET_ACTIVE_WINDOW (the
// input focus when no window manager runs), the window's process (_NET_WM_PID, else the X-Resource
// extension's record of its client), WM_CLASS and its desktop-entry id where the toolkit publishes
// one; activation by a _NET_ACTIVE_WINDOW request to the window manager, or by focusing the window
// directly without one.
// What a window's program is called is kept for a while, for the window and its process together
// (a window id can come back with another program), so that naming a program again costs the
// round trip that tells the window's process, not the walk through its properties; whether a
// window manager runs is asked again only after a few seconds. One thread at a time (each object
// has a display connection of its own).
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
    // The same for the program whose window `owner` took the clipboard (as the notice of a copy
    // names it, whoever holds the clipboard now).
    std::optional<RunningApp> programOf(unsigned long owner) const;

private:
    // What a window (or a clipboard owner's window) was found to name, with its process.
    struct Named {
        qint64 pid = 0;
        std::optional<RunningApp> app;
        qint64 until = 0; // kept until then (monotonic ms)
    };
    static constexpr qint64 kNamesKeptMs = 30'000;
    static constexpr qint64 kWindowManagerKeptMs = 5'000;
    static constexpr qsizetype kMostNamed = 256;
    const Named* named(const QHash<unsigned long, Named>& names, unsigned long window, qint64 pid) const;
    void keep(QHash<unsigned long, Named>& names, unsigned long window, qint64 pid,
              const std::optional<RunningApp>& app) const;
    std::optional<RunningApp> describeUncached(unsigned long window, qint64 pid) const;
    std::optional<RunningApp> programOfUncached(qint64 pid) const;

    bool hasWindowManager() const;
    unsigned long activeWindow() const;
    qint64 clientProcess(unsigned long window) const;
    // The window's process: its _NET_WM_PID, else the server's record of its client; 0 when unknown.
    qint64 windowProcess(unsigned long window) const;
    unsigned long topLevelWindowOf(qint64 pid) const;
    QString identify(const QString& desktopEntryId, const QString& wmClass) const;

    Identify m_identify;
    Display* m_display = nullptr;
    mutable QHash<unsigned long, Named> m_windows; // by window
    mutable QHash<unsigned long, Named> m_owners;  // by the window that took the clipboard
    mutable bool m_windowManager = false;
    mutable qint64 m_windowManagerUntil = 0; // monotonic ms
};

} // namespace larkspan
