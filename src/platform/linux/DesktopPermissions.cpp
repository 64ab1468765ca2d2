/*
 * Probes the X server and the session for what the application can do there. Both X probes hold a
 * DisplayConnection for the length of the call and answer false when it has no display.
 * DesktopPermissionChecks forwards to them, to Qt's tray test, or to the name object given through
 * followName.
 */
#include "platform/linux/DesktopPermissions.h"

#include "platform/linux/DBusSingleInstance.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace larkspan::DesktopPermissions {

namespace {

// Qt's own connection when the application runs on X11; otherwise a short connection of our own
// to $DISPLAY (none when there is no X server).
class DisplayConnection {
public:
    DisplayConnection()
    {
        auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
            m_display = x11->display();
        if (!m_display) {
            m_display = XOpenDisplay(nullptr);
            m_owned = m_display != nullptr;
        }
    }
    ~DisplayConnection()
    {
        if (m_owned)
            XCloseDisplay(m_display);
    }
    Display* get() const { return m_display; }

private:
    Display* m_display = nullptr;
    // Set only for a display opened here; closing Qt's connection would break the running
    // application.
    bool m_owned = false;
};

// Xlib's default handler ends the process on a protocol error; with this one a refused XGetImage
// just returns null.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

bool canSendKeys()
{
    DisplayConnection display;
    if (!display.get())
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display.get(), &event, &error, &major, &minor) == True;
}

bool canCaptureScreen()
{
    DisplayConnection display;
    if (!display.get())
        return false;
    auto* previous = XSetErrorHandler(ignoreErrors);
    // One pixel at the root window's corner is enough to learn whether reading works.
    XImage* image = XGetImage(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, AllPlanes, ZPixmap);
    // Waits until the server has handled the requests, so late errors still reach ignoreErrors
    // before the process-wide handler is put back.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    if (!image)
        return false;
    XDestroyImage(image);
    return true;
}

} // namespace larkspan::DesktopPermissions

namespace larkspan {

bool DesktopPermissionChecks::canSendKeys() const
{
    return DesktopPermissions::canSendKeys();
}

bool DesktopPermissionChecks::canCaptureScreen() const
{
    return DesktopPermissions::canCaptureScreen();
}

bool DesktopPermissionChecks::hasTray() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::optional<QString> DesktopPermissionChecks::nameHeldBy() const
{
    if (!m_name || !m_name->holder())
        return std::nullopt;
    return m_name->holder()->description();
}

} // namespace larkspan
