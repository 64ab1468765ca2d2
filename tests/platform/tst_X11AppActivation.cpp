// Naming the program behind a window and behind the clipboard when the program does not say its
// process on its windows (_NET_WM_PID), as Tk's do not.
#include "platform/linux/X11AppActivation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace larkspan;

namespace {

bool haveDisplay()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Whether the window manager lists `window` among its clients.
bool listed(Display* display, unsigned long window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                           4096, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
            == Success
        && data && format == 32) {
        const auto* windows = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = windows[i] == window;
    }
    if (data)
        XFree(data);
    return found;
}

// The plain Xlib client (x11_plain_client), running until the test ends.
class PlainClient {
public:
    PlainClient()
    {
        m_process.start(QStringLiteral(LARKSPAN_PLAIN_CLIENT), {});
        if (!m_process.waitForReadyRead(10000))
            return;
        bool ok = false;
        m_window = m_process.readLine().trimmed().toULong(&ok, 16);
        if (!ok)
            m_window = 0;
    }
    ~PlainClient()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    unsigned long window() const { return m_window; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    unsigned long m_window = 0;
};

} // namespace

TEST(X11AppActivationTest, AWindowWithoutItsProcessIsNamedOneWayInFrontAndAsTheClipboardsOwner)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    PlainClient client;
    ASSERT_NE(client.window(), 0UL);
    // The window manager takes the window as its client (the list the owner's window is found in).
    const QDeadlineTimer deadline(10000);
    while (!listed(display, client.window()) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(listed(display, client.window()));

    X11AppActivation apps;
    const std::optional<RunningApp> window = apps.describe(client.window());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pid, client.pid());
    EXPECT_EQ(window->name, QStringLiteral("Tk"));
    EXPECT_EQ(window->bundleID, QStringLiteral("tk")); // the WM_CLASS class in lower case

    // The clipboard's owner is an unmapped window of the same program: named by its top-level
    // window, not by the program file.
    const std::optional<RunningApp> owner = apps.clipboardOwner();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->pid, client.pid());
    EXPECT_EQ(owner->window, client.window());
    EXPECT_EQ(owner->name, window->name);
    EXPECT_EQ(owner->bundleID, window->bundleID);

    // In front, the same name again.
    apps.activate(*window);
    std::optional<RunningApp> front;
    const QDeadlineTimer activated(10000);
    do {
        front = apps.frontmost();
        if (front && front->window == client.window())
            break;
        QThread::msleep(20);
    } while (!activated.hasExpired());
    ASSERT_TRUE(front);
    ASSERT_EQ(front->window, client.window());
    EXPECT_EQ(front->pid, client.pid());
    EXPECT_EQ(front->name, owner->name);
    EXPECT_EQ(front->bundleID, owner->bundleID);
    XCloseDisplay(display);
}

// The window manager's active window names a window it does not manage (one that is gone, whose id
// the server has handed to another program's unmapped window): no program is in front.
TEST(X11AppActivationTest, AnActiveWindowTheWindowManagerNoLongerManagesIsNotInFront)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // An unmapped window with a name and a class, as a clipboard tool's.
    const Window unmanaged = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XClassHint hint{const_cast<char*>("xclip"), const_cast<char*>("Xclip")};
    XSetClassHint(display, unmanaged, &hint);
    ASSERT_FALSE(listed(display, unmanaged));
    X11AppActivation apps;
    Window before = None;
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
                == Success
            && data && count == 1)
            before = *reinterpret_cast<Window*>(data);
        if (data)
            XFree(data);
    }
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&unmanaged), 1);
    XSync(display, False);

    const std::optional<RunningApp> front = apps.frontmost();
    EXPECT_FALSE(front.has_value()) << front->window;

    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&before), 1);
    XDestroyWindow(display, unmanaged);
    XCloseDisplay(display);
}
