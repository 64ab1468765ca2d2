#include "platform/linux/X11KeyMonitor.h"

#include "platform/linux/AccessibleFocus.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/Logging.h"
#include "platform/linux/X11ClipboardReader.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11ServerGrab.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>

#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace larkspan {

// Sees, before Qt answers it, every request another program makes for the clipboard Qt holds.
class ClipboardFetchFilter : public QAbstractNativeEventFilter {
public:
    ClipboardFetchFilter()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        auto intern = [connection](const char* name) -> xcb_atom_t {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return atom;
        };
        m_clipboard = intern("CLIPBOARD");
        for (const char* name : {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"})
            m_protocol << intern(name);
        qGuiApp->installNativeEventFilter(this);
    }
    ~ClipboardFetchFilter() override
    {
        if (qGuiApp && m_clipboard != XCB_ATOM_NONE)
            qGuiApp->removeNativeEventFilter(this);
    }

    std::function<void()> fetched;
    // The clients whose request counts (X resource bases: a window's id without the bits
    // `idMask` covers); none: any.
    QList<quint32> destinations;
    quint32 idMask = 0;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (!fetched || eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
            return false;
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        if (request->selection != m_clipboard || m_protocol.contains(request->target))
            return false;
        // A program that reads the clipboard whenever it changes (a clipboard manager) is answered
        // like any other, but only the paste's destination has fetched the paste.
        if (!destinations.isEmpty() && !destinations.contains(request->requestor & ~idMask))
            return false;
        // Told once Qt's answer has reached the server (it answers after this filter): keys sent
        // from now on reach the destination after it.
        QTimer::singleShot(0, qGuiApp, [done = std::exchange(fetched, nullptr)] {
            auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
                free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            done();
        });
        return false;
    }

private:
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    QList<xcb_atom_t> m_protocol;
};

namespace {

bool isResetKey(xkb_keysym_t sym)
{
    switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
    case XKB_KEY_Escape:
    case XKB_KEY_Left:
    case XKB_KEY_Right:
    case XKB_KEY_Up:
    case XKB_KEY_Down:
    case XKB_KEY_KP_Left:
    case XKB_KEY_KP_Right:
    case XKB_KEY_KP_Up:
    case XKB_KEY_KP_Down:
    // Ctrl, Alt and Super (and the keys that act like them); AltGr is ISO_Level3_Shift and
    // types characters, so it does not reset.
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_L:
    case XKB_KEY_Hyper_R: return true;
    default: return false;
    }
}

unsigned long activeWindow(Display* display, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        window = reinterpret_cast<unsigned long*>(data)[0];
    if (data)
        XFree(data);
    return window;
}

long windowPid(Display* display, unsigned long window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = reinterpret_cast<long*>(data)[0];
    if (data)
        XFree(data);
    return pid;
}

} // namespace

X11KeyMonitor::X11KeyMonitor(Pasteboard& ownClipboard, const QByteArray& displayName, QObject* parent)
    : QObject(parent), m_ownClipboard(ownClipboard), m_displayName(displayName)
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display) {
        qCWarning(lcX11) << "keyword expansion: cannot open the display";
        return;
    }
    int event = 0, error = 0;
    if (XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)) {
        int major = 2, minor = 2;
        m_xi2 = XIQueryVersion(m_display, &major, &minor) == Success && (major > 2 || minor >= 1);
    }
    int major = 0, minor = 0;
    m_xtest = XTestQueryExtension(m_display, &event, &error, &major, &minor) == True;
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, xkbOpcode = 0, xkbError = 0;
    if (!XkbQueryExtension(m_display, &xkbOpcode, &m_xkbEvent, &xkbError, &xkbMajor, &xkbMinor))
        m_xi2 = false;
    if (!m_xi2 || !m_xtest)
        qCWarning(lcX11) << "keyword expansion needs XInput 2.1 and XTest; the display lacks"
                         << (m_xi2 ? "XTest" : "XInput 2.1");
    m_activeWindowAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    m_accessibleFocus = std::make_unique<AccessibleFocus>();
    // The focus is in a password field: nothing typed before the bus told so counts, or stays.
    connect(m_accessibleFocus.get(), &AccessibleFocus::passwordFieldFocused, this, [this] {
        deliver({Key::Kind::reset, {}});
    });
    m_holdLimit.setSingleShot(true);
    m_holdLimit.setInterval(holdLimitMs);
    connect(&m_holdLimit, &QTimer::timeout, this, [this] {
        qCWarning(lcX11) << "keyword expansion: keys were held back too long; typing them now";
        endHold();
    });
}

X11KeyMonitor::~X11KeyMonitor()
{
    stop();
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
    if (m_xcb)
        xcb_disconnect(m_xcb);
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11KeyMonitor::loadKeymap()
{
    if (!m_xcb) {
        m_xcb = xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), nullptr);
        if (xcb_connection_has_error(m_xcb))
            return false;
        if (!xkb_x11_setup_xkb_extension(m_xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return false;
    }
    if (!m_context)
        m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const int32_t device = xkb_x11_get_core_keyboard_device_id(m_xcb);
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(m_context, m_xcb, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, m_xcb, device);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    return true;
}

bool X11KeyMonitor::start(std::function<void(const Key&)> handler)
{
    if (!isAvailable())
        return false;
    if (!m_keymap && !loadKeymap()) {
        qCWarning(lcX11) << "keyword expansion: cannot read the keyboard layout";
        return false;
    }
    const Window root = DefaultRootWindow(m_display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(m_display, root, &mask, 1);
    XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbAllStateComponentsMask);
    XkbSelectEvents(m_display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XSelectInput(m_display, root, PropertyChangeMask);
    XFlush(m_display);
    m_handler = std::move(handler);
    if (!m_notifier) {
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    m_notifier->setEnabled(true);
    m_accessibleFocus->start();
    {
        X11ErrorTrap trap(m_display);
        m_activeWindow = activeWindow(m_display, m_activeWindowAtom);
    }
    m_private = focusIsPrivate();
    readEvents();
    return true;
}

void X11KeyMonitor::stop()
{
    if (!m_handler)
        return;
    endHold();
    m_handler = nullptr;
    {
        X11ErrorTrap trap(m_display); // the window may be gone already
        watch(None);
    }
    const Window root = DefaultRootWindow(m_display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(m_display, root, &mask, 1);
    XkbSelectEvents(m_display, XkbUseCoreKbd, XkbAllEventsMask, 0);
    XSelectInput(m_display, root, NoEventMask);
    XSync(m_display, True); // drops the events already queued
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_accessibleFocus->stop();
}

void X11KeyMonitor::readEvents()
{
    while (m_display && XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        processEvent(event);
    }
}

void X11KeyMonitor::readEventsLater()
{
    // Events a reply brought along wait in Xlib's queue, where the socket notifier does not see them.
    QMetaObject::invokeMethod(this, &X11KeyMonitor::readEvents, Qt::QueuedConnection);
}

void X11KeyMonitor::processEvent(XEvent& event)
{
    if (!m_handler)
        return;
    const unsigned long serial = event.xany.serial;
    if (event.type == KeyPress || event.type == KeyRelease) {
        // Core key events come to this connection only through its grab: keys held back.
        if (event.type == KeyPress && m_typedAhead && serial == m_heldRawFrom)
            m_unsure.removeOne(int(event.xkey.keycode));
        hold(event);
    } else if (event.type == GenericEvent && event.xcookie.extension == m_xiOpcode
               && XGetEventData(m_display, &event.xcookie)) {
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const bool heldKey = serial >= m_heldRawFrom && serial < m_heldRawUntil;
        const bool click = event.xcookie.evtype == XI_RawButtonPress && raw->detail >= 1 && raw->detail <= 3;
        if (event.xcookie.evtype == XI_RawKeyPress && m_typedAhead && serial == m_heldRawFrom) {
            // Pressed while the server worked on the grab: the key went where its press went,
            // which the press coming to the grab (or not) tells before the grab's reply.
            m_unsure.append(raw->detail);
        } else if (TypedAgain* again =
                       event.xcookie.evtype == XI_RawKeyPress && !heldKey ? typedAgain(serial) : nullptr) {
            // A key held back and typed again where it was typed: taken as typed, up to a key that
            // may have moved the focus (a Tab into a password field the accessibility bus tells of
            // only later); after it none is.
            if (again->tainted)
                deliver({Key::Kind::reset, {}});
            else if (rawKey(raw->detail))
                again->tainted = true;
        } else if (event.xcookie.evtype == XI_RawKeyPress && !heldKey) {
            rawKey(raw->detail);
        } else if (click) {
            // A click (not the wheel) may move the caret, or the focus: keys held back go where
            // they were typed before it lands.
            for (TypedAgain& again : m_typedAgain)
                again.tainted = true;
            if (m_hold && serial >= m_hold->serial)
                endHold();
            deliver({Key::Kind::reset, {}});
        }
        XFreeEventData(m_display, &event.xcookie);
    } else if (event.type == m_xkbEvent) {
        const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
        if (xkb->any.xkb_type == XkbStateNotify && m_state) {
            const XkbStateNotifyEvent& state = xkb->state;
            xkb_state_update_mask(m_state, state.base_mods, state.latched_mods, state.locked_mods, state.base_group,
                                  state.latched_group, state.locked_group);
        } else if (xkb->any.xkb_type == XkbNewKeyboardNotify || xkb->any.xkb_type == XkbMapNotify) {
            loadKeymap();
        }
    } else if (event.type == PropertyNotify && event.xproperty.atom == m_activeWindowAtom) {
        unsigned long active = 0;
        {
            X11ErrorTrap trap(m_display);
            active = activeWindow(m_display, m_activeWindowAtom);
        }
        // The window manager sets it again to the same window (when a keyboard grab ends, say).
        if (active == m_activeWindow)
            return;
        m_activeWindow = active;
        focusMoved(true);
    } else if (event.type == FocusOut && event.xfocus.window == m_watched) {
        // Not this connection's own grab and ungrab of the keyboard, nor the pointer's window while
        // the focus follows the pointer.
        if (event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab
            && event.xfocus.detail != NotifyPointer)
            focusMoved(false);
    } else if ((event.type == DestroyNotify && event.xdestroywindow.window == m_watched)
               || (event.type == UnmapNotify && event.xunmap.window == m_watched)) {
        m_watchedGone = m_watchedGone || event.type == DestroyNotify;
        focusMoved(false);
    }
}

void X11KeyMonitor::focusMoved(bool newActiveWindow)
{
    ++m_focusMoves;
    for (TypedAgain& again : m_typedAgain)
        again.tainted = true;
    // Keys held back were typed for the window that had the focus: those held so far go to it,
    // any after to where the focus is now.
    if (m_hold) {
        if (m_hold->movedAt < 0)
            m_hold->movedAt = m_hold->events.size();
        if (!m_ending)
            endHold();
    }
    // A window of the desktop's own choosing: what the accessibility bus told of the old one no
    // longer holds. A window that took the focus by itself (a menu, an input method) leaves the
    // active window's control as it was; keys typed now go elsewhere all the same.
    if (newActiveWindow)
        focusChanged();
    else
        deliver({Key::Kind::reset, {}});
}

X11KeyMonitor::TypedAgain* X11KeyMonitor::typedAgain(unsigned long serial)
{
    while (!m_typedAgain.isEmpty() && serial >= m_typedAgain.first().until)
        m_typedAgain.removeFirst();
    return !m_typedAgain.isEmpty() && serial >= m_typedAgain.first().from ? &m_typedAgain.first() : nullptr;
}

bool X11KeyMonitor::listensToAccessibility() const
{
    return m_accessibleFocus->isListening();
}

bool X11KeyMonitor::rawKey(int keycode)
{
    if (!m_state)
        return false;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_state, xkb_keycode_t(keycode));
    if (isResetKey(sym) || xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0
        || xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0
        || xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0) {
        deliver({Key::Kind::reset, {}});
        return true;
    }
    if (sym == XKB_KEY_BackSpace) {
        deliver({Key::Kind::backspace, {}});
        return false;
    }
    // A lock screen or a password prompt that grabbed the keyboard still lets raw keys through:
    // looked at with the first key of a word and after a pause (an idle lock), never per key.
    if (m_probeGrab || !m_sinceKey.isValid() || m_sinceKey.hasExpired(grabProbePauseMs)) {
        m_probeGrab = false;
        m_grabbedByOther = keyboardHeldByOther();
    }
    m_sinceKey.start();
    if (m_grabbedByOther) {
        deliver({Key::Kind::reset, {}});
        return true;
    }
    char utf8[64] = {};
    const int length = xkb_state_key_get_utf8(m_state, xkb_keycode_t(keycode), utf8, sizeof(utf8));
    if (length <= 0 || length >= int(sizeof(utf8)))
        return false; // Shift, Caps Lock, AltGr, dead keys: no character
    deliver({Key::Kind::text, QString::fromUtf8(utf8, length)});
    return false;
}

void X11KeyMonitor::deliver(const Key& key)
{
    if (!m_handler)
        return;
    if (key.kind == Key::Kind::reset)
        m_probeGrab = true;
    const bool privatePlace = m_private || m_accessibleFocus->passwordFocused();
    const Key told = privatePlace && key.kind != Key::Kind::reset ? Key{Key::Kind::reset, {}} : key;
    if (m_typedAhead)
        m_typedAhead->append(told);
    else
        m_handler(told);
}

void X11KeyMonitor::focusChanged()
{
    m_accessibleFocus->windowChanged();
    m_private = focusIsPrivate();
    deliver({Key::Kind::reset, {}});
}

bool X11KeyMonitor::isPromptClass(const QByteArray& windowClass)
{
    const QByteArray lower = windowClass.toLower();
    for (const char* prompt : {"pinentry", "askpass", "polkit", "policykit", "gcr-prompter"}) {
        if (lower.contains(prompt))
            return true;
    }
    return false;
}

bool X11KeyMonitor::refusesSentKeys(const QByteArray& windowClass)
{
    // XTerm's allowSendEvents is off unless the user turned it on.
    const QByteArray lower = windowClass.toLower();
    return lower == "xterm" || lower == "uxterm";
}

bool X11KeyMonitor::focusIsPrivate()
{
    X11ErrorTrap trap(m_display); // the window may be gone already
    const unsigned long window = activeWindow(m_display, m_activeWindowAtom);
    if (!window)
        return false;
    if (windowPid(m_display, window) == long(::getpid()))
        return true; // keys typed in our own windows never expand
    XClassHint hint{nullptr, nullptr};
    bool prompt = false;
    if (XGetClassHint(m_display, window, &hint)) {
        prompt = (hint.res_name && isPromptClass(hint.res_name)) || (hint.res_class && isPromptClass(hint.res_class));
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    return prompt;
}

bool X11KeyMonitor::keyboardHeldByOther()
{
    // A lock screen or a password prompt grabs the keyboard; then our own grab is refused. While our
    // grab lasts, every key goes to this connection, which reads no key events: a key the user types
    // in that moment (the rest of the word whose first key asked for this look) or one our key
    // sender sends on its own connection would be gone. The keyboard is therefore frozen, not
    // taken: the server holds its keys back and hands them to the focused window, in order, once
    // the grab ends. While this connection holds keys itself, no other program can hold them.
    if (m_hold)
        return false;
    const int result =
        XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeSync, CurrentTime);
    if (result == GrabSuccess) {
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False); // the keyboard thaws before anything else is typed from here
        return false;
    }
    return result == AlreadyGrabbed || result == GrabFrozen;
}

bool X11KeyMonitor::mayType()
{
    if (!m_display)
        return false;
    m_private = focusIsPrivate();
    m_grabbedByOther = keyboardHeldByOther();
    const bool allowed = !m_private && !m_accessibleFocus->passwordFocused() && !m_grabbedByOther;
    // Not at once: keys typed after the keyword that this look brought in are the business of the
    // hold that may follow (they reached the window before it).
    readEventsLater();
    return allowed;
}

void X11KeyMonitor::readClipboard(std::function<void(std::optional<QList<Pasteboard::Item>>)> done)
{
    if (!qGuiApp || ClipboardPasteboard::qtHoldsClipboard()) {
        done(m_ownClipboard.items()); // our own content: no other program to wait for
        return;
    }
    QPointer<X11KeyMonitor> self(this);
    const QByteArray name = m_displayName;
    QThreadPool::globalInstance()->start([self, name, done = std::move(done)]() mutable {
        std::optional<QList<Pasteboard::Item>> items = X11ClipboardReader::read(name, clipboardReadLimitMs);
        QMetaObject::invokeMethod(
            qGuiApp,
            [self, items = std::move(items), done = std::move(done)] {
                if (self)
                    done(items);
            },
            Qt::QueuedConnection);
    });
}

void X11KeyMonitor::whenClipboardFetched(std::function<void()> fetched)
{
    if (!m_fetchFilter)
        m_fetchFilter = std::make_unique<ClipboardFetchFilter>();
    m_fetchFilter->fetched = std::move(fetched);
    // The paste went where keys were last held for: the programs of its windows.
    m_fetchFilter->destinations.clear();
    if (m_xcb && m_destination) {
        m_fetchFilter->idMask = xcb_get_setup(m_xcb)->resource_id_mask;
        for (const quint64 window : {m_destination->window, m_destination->active}) {
            if (window > PointerRoot)
                m_fetchFilter->destinations << (quint32(window) & ~m_fetchFilter->idMask);
        }
    }
}

namespace {

unsigned long keysymOf(KeySender::Key key)
{
    switch (key) {
    case KeySender::Key::V: return XK_v;
    case KeySender::Key::Z: return XK_z;
    case KeySender::Key::Backspace: return XK_BackSpace;
    case KeySender::Key::Return: return XK_Return;
    case KeySender::Key::Tab: return XK_Tab;
    case KeySender::Key::Left: return XK_Left;
    case KeySender::Key::Insert: return XK_Insert;
    }
    return 0;
}

// The key codes of the modifier keys that act while held (Shift, Ctrl, Alt, Super, AltGr; not the
// locks, whose press toggles them), and which of them the keyboard holds down now.
struct ModifierKeys {
    QList<int> all;
    QList<int> down;
    QList<int> pressed;     // every key down, modifier or not
    unsigned long asOf = 0; // the serial of the look at the keys: events before it have a lower one
};

ModifierKeys modifierKeys(Display* display)
{
    ModifierKeys keys;
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    // Asked last: keys typed up to its answer are down in it and queued before it.
    char map[32] = {};
    keys.asOf = NextRequest(display);
    XQueryKeymap(display, map);
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (map[keycode / 8] & (1 << (keycode % 8)))
            keys.pressed << keycode;
    }
    if (!modifiers)
        return keys;
    constexpr int lockRow = 1;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
        const int keycode = modifiers->modifiermap[i];
        if (keycode == 0 || i / modifiers->max_keypermod == lockRow || keys.all.contains(keycode))
            continue;
        const KeySym sym = XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0);
        if (sym == XK_Num_Lock || sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Scroll_Lock)
            continue;
        keys.all << keycode;
        if (map[keycode / 8] & (1 << (keycode % 8)))
            keys.down << keycode;
    }
    XFreeModifiermap(modifiers);
    return keys;
}

int grabKeyboard(Display* display)
{
    return XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
}

} // namespace

KeyMonitor::Place X11KeyMonitor::place()
{
    Place here;
    if (!m_display)
        return here;
    {
        X11ErrorTrap trap(m_display); // the windows may be gone already
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        here.window = focus;
        here.active = activeWindow(m_display, m_activeWindowAtom);
        watch(focus);
    }
    here.field = m_accessibleFocus->focusedField();
    readEventsLater();
    return here;
}

void X11KeyMonitor::watch(unsigned long window)
{
    if (window == m_watched)
        return;
    if (m_watched)
        XSelectInput(m_display, m_watched, NoEventMask);
    m_watched = 0;
    m_watchedGone = false;
    m_watchedRefuses = false;
    // No window to watch while the focus follows the pointer (or is nowhere).
    if (window == None || window == PointerRoot)
        return;
    // From here on the window's losing the focus, or going away, comes among the other events, in
    // the order the server saw it: whatever the focus does between a look at it and the keys sent.
    XSelectInput(m_display, window, FocusChangeMask | StructureNotifyMask);
    m_watched = window;
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(m_display, window, &hint)) {
        m_watchedRefuses =
            (hint.res_name && refusesSentKeys(hint.res_name)) || (hint.res_class && refusesSentKeys(hint.res_class));
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
}

bool X11KeyMonitor::focusIsAt(const Place& at, bool* sameWindow)
{
    X11ErrorTrap trap(m_display);
    // The focus itself asked last: what the callers send next goes where it is, and the less time
    // between its answer and what they send, the less room for the window manager to move it.
    const bool active = activeWindow(m_display, m_activeWindowAtom) == at.active;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    const bool windows = active && focus == at.window;
    if (sameWindow)
        *sameWindow = windows;
    if (!windows)
        return false;
    // The bus tells of a control late, or not at all: only two different controls it named count.
    const QString field = m_accessibleFocus->focusedField();
    return at.field.isEmpty() || field.isEmpty() || field == at.field;
}

void X11KeyMonitor::readQueued()
{
    while (XEventsQueued(m_display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        processEvent(event);
    }
}

KeyMonitor::Hold X11KeyMonitor::holdKeys(const Place& at)
{
    Hold result;
    if (!m_display || !m_handler || m_hold)
        return result;
    if (m_private || m_accessibleFocus->passwordFocused())
        return result;
    X11ErrorTrap trap(m_display);
    // Every event the server sent before the look at the focus (keys typed after the last one
    // reported, a click, a new active window) is read after its reply; the server is not held: the
    // focus moving after the look comes among the events that follow (the window is watched).
    m_typedAhead = &result.typedAhead;
    watch(at.window);
    const bool there = focusIsAt(at);
    readQueued();
    const quint64 moves = m_focusMoves;
    int grabbed = GrabFrozen;
    unsigned long serial = 0;
    if (there) {
        serial = NextRequest(m_display);
        grabbed = grabKeyboard(m_display);
    }
    if (grabbed != GrabSuccess) {
        // The focus moved, or another program holds the keyboard.
        m_typedAhead = nullptr;
        readEventsLater();
        return result;
    }
    m_hold = Holding{serial, {}, at, moves};
    m_destination = at;
    m_lateTo.reset();
    m_heldRawFrom = serial;
    m_heldRawUntil = ~0UL;
    m_holdLimit.start();
    // The grab's reply came after every event the server sent before it: the keys among those
    // reached the focused window before holding began. A key pressed as the server took the grab
    // went where its press went: the press came to the grab by the time of a round trip, or never
    // (Xlib may have read the raw event without the core one that follows it).
    readQueued();
    XSync(m_display, False);
    readQueued();
    for (int keycode : std::exchange(m_unsure, {}))
        rawKey(keycode);
    m_typedAhead = nullptr;
    // The focus left between the look and the grab: the keys held so far go where they were typed.
    if (m_hold && m_focusMoves != moves)
        endHold();
    result.held = m_hold.has_value(); // a click or a new focus may have ended it already
    return result;
}

void X11KeyMonitor::hold(const XEvent& event)
{
    const HeldEvent held{int(event.xkey.keycode), event.type == KeyPress, event.xkey.state, event.xkey.time};
    if (!m_hold) {
        // Held by the grab that ended, read only now: typed after the others. Where the focus left
        // the place they were typed for, or another program took the keyboard, they are sent there.
        if (m_lateTo) {
            if (const int lost = sendTo(m_lateTo->window, {held}); lost > 0 && m_lost)
                m_lost(lost);
            XFlush(m_display);
            return;
        }
        const ModifierKeys keys = modifierKeys(m_display);
        QList<HeldEvent> events{held};
        // A press whose key is up again: its release reached the window already (it came after the
        // hold had ended). Typed again alone, the key would stay down for the server, which would
        // then take the next press of it for the same key going on, and the window would never
        // see that one: it goes up at once.
        if (held.press && !keys.pressed.contains(held.keycode))
            events.append({held.keycode, false, held.state, held.time});
        const unsigned long from = NextRequest(m_display);
        replay(events, keys.all, keys.pressed);
        m_typedAgain.append({from, NextRequest(m_display), false});
        XFlush(m_display);
        return;
    }
    m_hold->events.append(held);
    if (m_hold->events.size() >= maxHeldEvents && !m_ending)
        endHold();
}

void X11KeyMonitor::collectHeld()
{
    XEvent event;
    auto isKey = [](Display*, XEvent* e, XPointer) -> Bool { return e->type == KeyPress || e->type == KeyRelease; };
    while (XCheckIfEvent(m_display, &event, isKey, nullptr))
        hold(event);
}

bool X11KeyMonitor::pressAhead(const QList<Press>& presses)
{
    if (!m_hold)
        return false;
    X11ErrorTrap trap(m_display);
    const int control = XKeysymToKeycode(m_display, XK_Control_L);
    const int shift = XKeysymToKeycode(m_display, XK_Shift_L);
    // Read before the server is held, while the keyboard is still ours (nothing reaches a window
    // meanwhile): the keys the user holds down, and where the keys land. Every event up to these
    // looks is read after them.
    const ModifierKeys held = modifierKeys(m_display);
    const bool there = focusIsAt(m_hold->place);
    readQueued();
    if (!m_hold)
        return false; // a click or the focus moving ended it
    if (!there || m_focusMoves != m_hold->moves) {
        qCWarning(lcX11) << "keyword expansion: the focus moved; nothing typed";
        if (m_hold->movedAt < 0)
            m_hold->movedAt = m_hold->events.size();
        endHold();
        return false;
    }
    QList<HeldEvent> events;
    for (int code : held.down)
        events.append({code, false}); // the user's modifiers stay out
    for (const Press& press : presses) {
        const int keycode = XKeysymToKeycode(m_display, keysymOf(press.key));
        if (keycode == 0 || press.count <= 0)
            continue;
        QList<int> with;
        if ((press.modifiers & KeySender::Control) && control)
            with << control;
        if ((press.modifiers & KeySender::Shift) && shift)
            with << shift;
        for (int code : std::as_const(with))
            events.append({code, true});
        for (int i = 0; i < press.count; ++i)
            events << HeldEvent{keycode, true} << HeldEvent{keycode, false};
        for (auto it = with.crbegin(); it != with.crend(); ++it)
            events.append({*it, false});
    }
    for (int code : held.down)
        events.append({code, true}); // down again, as the user holds them
    // The server serves this connection alone while a batch goes in (a key another program types,
    // a typing tool or an input method, cannot come between ours, or with our Ctrl held), and each
    // batch leaves in one write with the ungrab, the keyboard grabbed again right after it.
    const qsizetype perBatch = std::max(1, (X11ServerGrab::room(m_display) - X11ServerGrab::ungrabKeyboardBytes)
                                               / X11ServerGrab::fakeKeyBytes);
    bool regrabbed = true;
    int regrab = GrabSuccess;
    unsigned long ungrab = 0;
    for (qsizetype at = 0; at < events.size() && regrabbed; at += perBatch) {
        // A last look just before the batch leaves, without a round trip: what the server sent
        // since the look at the focus and is already here. A window manager that moved the focus
        // in between (to a dialog that just showed up) has said so by now, and the keys would go
        // to that window: nothing more is typed (a click or the focus moving ends the hold).
        XEventsQueued(m_display, QueuedAfterReading);
        readQueued();
        if (!m_hold) {
            qCWarning(lcX11) << "keyword expansion: the focus moved; typing stopped after" << at << "of"
                             << events.size() << "key events";
            readEventsLater();
            return at > 0;
        }
        X11ServerGrab::send(
            m_display,
            [&] {
                ungrab = NextRequest(m_display);
                XUngrabKeyboard(m_display, CurrentTime);
                for (const HeldEvent& event : events.mid(at, perBatch))
                    XTestFakeKeyEvent(m_display, event.keycode, event.press, CurrentTime);
            },
            [&] { regrab = grabKeyboard(m_display); });
        regrabbed = regrab == GrabSuccess;
    }
    if (!regrabbed) {
        // Another program (a lock screen, a password prompt) took the keyboard in between: the keys
        // held back are not typed into it, but sent to the window they were typed for.
        qCWarning(lcX11) << "keyword expansion: the keyboard could not be held again (" << regrab
                         << "); keys held back are sent to their window";
        m_heldRawUntil = ungrab;
        m_hold->keyboardTaken = true;
        endHold();
    }
    readEventsLater();
    return true;
}

void X11KeyMonitor::releaseKeys()
{
    endHold();
}

int X11KeyMonitor::characters(const QList<HeldEvent>& events) const
{
    int count = 0;
    for (const HeldEvent& event : events) {
        if (!event.press || !m_keymap)
            continue;
        // A key that types a character in the layout (modifiers and keys such as BackSpace do not).
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_state, xkb_keycode_t(event.keycode));
        count += xkb_keysym_to_utf32(sym) >= 0x20 && sym != XKB_KEY_Delete ? 1 : 0;
    }
    return count;
}

int X11KeyMonitor::sendTo(unsigned long window, const QList<HeldEvent>& events)
{
    if (events.isEmpty())
        return 0;
    // Gone, or its program drops keys sent to it: the user's characters are lost, and said so.
    if (window == None || window == PointerRoot || (window == m_watched && (m_watchedGone || m_watchedRefuses)))
        return characters(events);
    X11ErrorTrap trap(m_display);
    for (const HeldEvent& held : events) {
        XEvent event{};
        event.xkey.type = held.press ? KeyPress : KeyRelease;
        event.xkey.display = m_display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(m_display);
        event.xkey.time = held.time;
        event.xkey.state = held.state;
        event.xkey.keycode = unsigned(held.keycode);
        event.xkey.same_screen = True;
        XSendEvent(m_display, window, True, held.press ? KeyPressMask : KeyReleaseMask, &event);
    }
    return trap.sync().isEmpty() ? 0 : characters(events);
}

void X11KeyMonitor::endHold()
{
    if (!m_hold || m_ending)
        return;
    m_ending = true;
    m_holdLimit.stop();
    X11ErrorTrap trap(m_display);
    // Looked at before the server is held: where the keys land, and whether it is a private place
    // now; every key held up to these looks is read after them.
    bool sameWindow = false;
    const bool there = focusIsAt(m_hold->place, &sameWindow);
    m_private = focusIsPrivate();
    readQueued();
    collectHeld();
    Holding held = std::move(*m_hold);
    m_hold.reset();
    int lost = 0;
    // A key the keyboard itself sent just before the ungrab reached the server comes after this
    // round trip: typed at once, after the others (hold()).
    const auto finish = [&] {
        XSync(m_display, False);
        collectHeld();
        m_ending = false;
        if (lost > 0 && m_lost)
            m_lost(lost);
        readEventsLater();
    };
    if (held.keyboardTaken) {
        // Another program holds the keyboard (this one no more): typed again, they would go to it.
        // The raw keys from the failed grab on reached windows as typed.
        m_lateTo = held.place;
        lost += sendTo(held.place.window, held.events);
        finish();
        return;
    }
    if (held.movedAt >= 0 || !there) {
        const qsizetype movedAt = held.movedAt >= 0 ? held.movedAt : held.events.size();
        qCWarning(lcX11) << "keyword expansion: the focus moved while keys were held; they go to their window";
        // Another control of the same window (as the bus tells) cannot be sent to: those are lost.
        const QList<HeldEvent> forPlace = held.events.mid(0, movedAt);
        lost += sameWindow && held.movedAt < 0 ? characters(forPlace) : sendTo(held.place.window, forPlace);
        held.events.remove(0, movedAt);
    }
    // The rest was typed where the focus is now.
    lost += typeAgain(held.events);
    finish();
}

int X11KeyMonitor::typeAgain(QList<HeldEvent> events)
{
    const qsizetype perBatch = std::max(1, (X11ServerGrab::room(m_display) - X11ServerGrab::ungrabKeyboardBytes)
                                               / X11ServerGrab::fakeKeyBytes / 2);
    for (;;) {
        // Asked before the server is held: which modifiers there are and which keys are down. Its
        // answer comes after every key the grab took before it: those go in this batch too, after
        // the others, so that only a key pressed in the moment between the answer and the ungrab
        // comes after the ungrab (hold(), typed at once), and may come after keys typed straight
        // into the window. A key pressed after the look is left for then: the look does not know
        // it is down, and its press, typed again as is, would be taken for the key going on.
        const ModifierKeys keys = modifierKeys(m_display);
        XEvent event;
        auto before = [](Display*, XEvent* e, XPointer asOf) -> Bool {
            return (e->type == KeyPress || e->type == KeyRelease)
                   && e->xany.serial < *reinterpret_cast<unsigned long*>(asOf);
        };
        unsigned long asOf = keys.asOf;
        while (XCheckIfEvent(m_display, &event, before, reinterpret_cast<XPointer>(&asOf)))
            events.append({int(event.xkey.keycode), event.type == KeyPress, event.xkey.state, event.xkey.time});
        const QList<HeldEvent> batch = events.mid(0, perBatch);
        events.remove(0, batch.size());
        const bool last = events.isEmpty();
        bool grabbed = false;
        unsigned long ungrab = 0;
        X11ServerGrab::send(
            m_display,
            [&] {
                // The raw events of the keys held back were not reported; they are as typed again.
                ungrab = NextRequest(m_display);
                if (last)
                    m_heldRawUntil = ungrab;
                XUngrabKeyboard(m_display, CurrentTime);
                const unsigned long from = NextRequest(m_display);
                replay(batch, keys.all, keys.pressed);
                m_typedAgain.append({from, NextRequest(m_display), false});
            },
            last ? std::function<void()>() : [&] { grabbed = grabKeyboard(m_display) == GrabSuccess; });
        if (last)
            return 0;
        if (!grabbed) {
            // Another program took the keyboard amid a long batch: the rest would go to it.
            m_heldRawUntil = ungrab;
            return characters(events);
        }
        // Keys held while the batch went in are taken with the next look.
    }
}

void X11KeyMonitor::replay(const QList<HeldEvent>& events, const QList<int>& modifiers, const QList<int>& down)
{
    QList<int> seen;
    for (const HeldEvent& held : events) {
        if (!seen.contains(held.keycode)) {
            seen << held.keycode;
            if (held.press && down.contains(held.keycode)) {
                // Pressed while held and not let go yet: the server would take a second press as
                // the same key going on, and the window would never see it. Up first.
                XTestFakeKeyEvent(m_display, held.keycode, False, CurrentTime);
            } else if (!held.press && modifiers.contains(held.keycode)) {
                // A modifier first seen going up was down when holding began (the window saw it
                // go down): down again, so that the keys held with it keep it.
                XTestFakeKeyEvent(m_display, held.keycode, True, CurrentTime);
            }
        }
        XTestFakeKeyEvent(m_display, held.keycode, held.press, CurrentTime);
    }
}

} // namespace larkspan
