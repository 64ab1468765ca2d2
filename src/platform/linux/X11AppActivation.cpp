#include "platform/linux/X11AppActivation.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <chrono>

namespace larkspan {

namespace {

// One property of a window as raw bytes (format 8) or as longs (format 32); empty when absent.
QByteArray stringProperty(Display* display, Window window, const char* name, Atom type)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return {};
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    QByteArray out;
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actualType, &format, &count, &remaining, &data)
            == Success
        && data && format == 8)
        out = QByteArray(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    return out;
}

std::optional<unsigned long> longProperty(Display* display, Window window, const char* name, Atom type)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return std::nullopt;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> out;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, type, &actualType, &format, &count, &remaining, &data)
            == Success
        && data && format == 32 && count == 1)
        out = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return out;
}

// The most windows a list of the window manager's is read for.
constexpr long kMostWindows = 4096;

// A window list property (format 32), at most `limit` windows.
QList<unsigned long> windowListProperty(Display* display, Window window, const char* name, long limit)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return {};
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> out;
    if (XGetWindowProperty(display, window, atom, 0, limit, False, XA_WINDOW, &actualType, &format, &count, &remaining,
                           &data)
            == Success
        && data && format == 32) {
        const auto* windows = reinterpret_cast<unsigned long*>(data);
        out.reserve(qsizetype(count));
        for (unsigned long i = 0; i < count; ++i)
            out.append(windows[i]);
    }
    if (data)
        XFree(data);
    return out;
}

const DesktopEntries& desktopEntries()
{
    static const DesktopEntries entries;
    return entries;
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

X11AppActivation::X11AppActivation(const QByteArray& displayName, Identify identify) : m_identify(std::move(identify))
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display)
        qCWarning(lcX11) << "window activation: cannot open the display"
                         << XDisplayName(displayName.isEmpty() ? nullptr : displayName.constData());
}

X11AppActivation::~X11AppActivation()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11AppActivation::hasWindowManager() const
{
    if (const qint64 now = nowMs(); now >= m_windowManagerUntil) {
        m_windowManager =
            longProperty(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).value_or(0)
            != 0;
        m_windowManagerUntil = now + kWindowManagerKeptMs;
    }
    return m_windowManager;
}

const X11AppActivation::Named* X11AppActivation::named(const QHash<unsigned long, Named>& names, unsigned long window,
                                                       qint64 pid) const
{
    const auto found = names.constFind(window);
    if (pid == 0 || found == names.cend() || found->pid != pid || found->until <= nowMs())
        return nullptr;
    return &*found;
}

void X11AppActivation::keep(QHash<unsigned long, Named>& names, unsigned long window, qint64 pid,
                            const std::optional<RunningApp>& app) const
{
    // A window whose process is not known may be another program's by the next time.
    if (pid == 0)
        return;
    if (names.size() >= kMostNamed)
        names.clear();
    names.insert(window, Named{pid, app, nowMs() + kNamesKeptMs});
}

unsigned long X11AppActivation::activeWindow() const
{
    if (hasWindowManager())
        return longProperty(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(0);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return 0;
    // The focus may sit on a child: walk up to the window that names its application.
    for (Window w = focus; w != None && w != DefaultRootWindow(m_display);) {
        XClassHint hint{};
        if (XGetClassHint(m_display, w, &hint)) {
            XFree(hint.res_name);
            XFree(hint.res_class);
            return w;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, w, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent;
    }
    return focus;
}

std::optional<RunningApp> X11AppActivation::describe(unsigned long window) const
{
    if (!m_display || window == 0)
        return std::nullopt;
    qint64 pid = 0;
    {
        X11ErrorTrap trap(m_display); // the window may vanish while we read it
        pid = windowProcess(window);
    }
    if (const Named* known = named(m_windows, window, pid))
        return known->app;
    std::optional<RunningApp> app = describeUncached(window, pid);
    keep(m_windows, window, pid, app);
    return app;
}

std::optional<RunningApp> X11AppActivation::describeUncached(unsigned long window, qint64 pid) const
{
    X11ErrorTrap trap(m_display); // the window may vanish while we read it
    RunningApp app;
    app.window = window;
    app.pid = pid;

    QString wmClass, wmInstance;
    XClassHint hint{};
    if (XGetClassHint(m_display, window, &hint)) {
        wmClass = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
        wmInstance = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    QString desktopEntry = QString::fromUtf8(stringProperty(m_display, window, "_GTK_APPLICATION_ID", utf8));
    if (desktopEntry.isEmpty())
        desktopEntry = QString::fromUtf8(stringProperty(m_display, window, "_KDE_NET_WM_DESKTOP_FILE", utf8));
    // The desktop entry names the application: its id is the identity, its Name the name.
    const auto entry = desktopEntries().find(desktopEntry, wmClass, wmInstance);
    const QString entryId = entry ? entry->id : desktopEntry;
    const QString identity = identify(entryId, wmClass);
    if (!identity.isEmpty())
        app.bundleID = identity;
    if (entry)
        app.name = entry->name;
    else if (!wmClass.isEmpty())
        app.name = wmClass;
    app.screenshotTool = entry && entry->takesScreenshots;
    if (!trap.sync().isEmpty() && !app.bundleID && app.pid == 0)
        return std::nullopt;
    return app;
}

std::optional<RunningApp> X11AppActivation::frontmost() const
{
    if (!m_display)
        return std::nullopt;
    unsigned long window = 0;
    {
        X11ErrorTrap trap(m_display);
        window = activeWindow();
        // The window manager may leave its active window naming a window that is gone (openbox
        // does until the focus goes elsewhere), and the server hands a gone program's window ids
        // to the next program that connects: only a window it still manages is in front.
        if (window != 0 && hasWindowManager()) {
            const QList<unsigned long> managed =
                windowListProperty(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST", kMostWindows);
            if (!managed.isEmpty() && !managed.contains(window))
                return std::nullopt;
        }
    }
    return describe(window);
}

QString X11AppActivation::identify(const QString& desktopEntryId, const QString& wmClass) const
{
    if (m_identify)
        return m_identify(desktopEntryId, wmClass);
    return desktopEntryId.isEmpty() ? wmClass.trimmed().toLower() : desktopEntryId;
}

qint64 X11AppActivation::clientProcess(unsigned long window) const
{
    int eventBase = 0, errorBase = 0;
    if (!XResQueryExtension(m_display, &eventBase, &errorBase))
        return 0;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(m_display, 1, &spec, &count, &values) != Success)
        return 0;
    qint64 pid = 0;
    for (long i = 0; i < count; ++i) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
            pid = XResGetClientPid(&values[i]);
            break;
        }
    }
    XResClientIdsDestroy(count, values);
    return pid > 0 ? pid : 0;
}

qint64 X11AppActivation::windowProcess(unsigned long window) const
{
    // Not every toolkit sets _NET_WM_PID (Tk, plain Xlib programs); the server's own record of the
    // window's client then tells the process, so that the window in front and the clipboard's
    // owner name one program the same way.
    const qint64 pid = qint64(longProperty(m_display, window, "_NET_WM_PID", XA_CARDINAL).value_or(0));
    return pid > 0 ? pid : clientProcess(window);
}

unsigned long X11AppActivation::topLevelWindowOf(qint64 pid) const
{
    // Usually the program that copied is the one in front: one property read instead of a walk
    // over every window of the desktop, each a round trip to the server.
    if (const unsigned long front = activeWindow(); front != 0 && windowProcess(front) == pid)
        return front;
    const QList<unsigned long> windows =
        windowListProperty(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST", kMostWindows);
    for (const unsigned long window : windows) {
        if (windowProcess(window) == pid)
            return window;
    }
    return 0;
}

std::optional<RunningApp> X11AppActivation::clipboardOwner() const
{
    if (!m_display)
        return std::nullopt;
    return programOf(XGetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False)));
}

std::optional<RunningApp> X11AppActivation::programOf(unsigned long owner) const
{
    if (!m_display || owner == None)
        return std::nullopt;
    qint64 pid = 0;
    {
        X11ErrorTrap trap(m_display); // the owner may go away while we ask
        pid = clientProcess(owner);
    }
    if (pid == 0 || pid == QCoreApplication::applicationPid())
        return std::nullopt;
    if (const Named* known = named(m_owners, owner, pid))
        return known->app;
    std::optional<RunningApp> app = programOfUncached(pid);
    keep(m_owners, owner, pid, app);
    return app;
}

std::optional<RunningApp> X11AppActivation::programOfUncached(qint64 pid) const
{
    unsigned long window = 0;
    {
        X11ErrorTrap trap(m_display);
        window = topLevelWindowOf(pid);
    }
    // Its program file's name (the kernel's command name cuts it at 15 characters), else that
    // command name.
    QString command = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    if (command.isEmpty()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            command = QString::fromLocal8Bit(comm.read(64)).trimmed();
    }
    if (window) {
        if (auto app = describe(window)) {
            app->pid = pid;
            app->screenshotTool = app->screenshotTool || DesktopEntries::isScreenshotCommand(command);
            return app;
        }
    }
    // A program without a window of its own (a command-line tool): named by its command.
    if (command.isEmpty())
        return std::nullopt;
    RunningApp app;
    app.pid = pid;
    const auto entry = desktopEntries().find({}, command, command);
    const QString identity = identify(entry ? entry->id : QString(), command);
    if (!identity.isEmpty())
        app.bundleID = identity;
    app.name = entry ? entry->name : command;
    app.screenshotTool = (entry && entry->takesScreenshots) || DesktopEntries::isScreenshotCommand(command);
    return app;
}

void X11AppActivation::activate(const RunningApp& app)
{
    if (!m_display || app.window == 0)
        return;
    X11ErrorTrap trap(m_display);
    const Window root = DefaultRootWindow(m_display);
    if (hasWindowManager()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = app.window;
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // a request on the user's behalf
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(m_display, app.window);
        XSetInputFocus(m_display, app.window, RevertToParent, CurrentTime);
    }
    XFlush(m_display);
}

} // namespace larkspan
