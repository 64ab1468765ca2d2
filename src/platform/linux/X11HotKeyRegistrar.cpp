/*
 * Turns stored shortcuts into passive key grabs on the X root window and reports their presses by
 * the caller's id. Registering goes from stored key code to keysym to the X key code of the
 * present layout, then grabs it under each lock state; m_grabs keeps the result under a reference
 * that unregistering takes back. Incoming key events are filtered for auto-repeat through m_held
 * and matched against m_grabs, and a keyboard remap sends every entry through the same lookup and
 * grab again.
 */
#include "platform/linux/X11HotKeyRegistrar.h"

#include "support/EventLog.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/Logging.h"

#include <QHash>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace larkspan {

namespace {

// The Caps Lock and Num Lock states a grab must also cover, so the key works whatever they are.
const unsigned int lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int relevantMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
// Auto-repeat's first repeat comes after the delay (660 ms by default, at most a second in any
// desktop's settings), then every few tens of milliseconds.
constexpr unsigned long kLongestRepeatGapMs = 1500;

} // namespace

void X11HotKeyRegistrar::record(const QString& event)
{
    if (m_log)
        m_log->record(event);
}

// Stored key codes are not X key codes, and 0 is a valid one (the A key). Only a result of 0 means
// "no such key", so callers test the keysym, never the argument.
unsigned long X11HotKeyRegistrar::keysymFor(int keyCode)
{
    static const QHash<int, unsigned long> table = {
        {0, XK_a},
        {11, XK_b},
        {8, XK_c},
        {2, XK_d},
        {14, XK_e},
        {3, XK_f},
        {5, XK_g},
        {4, XK_h},
        {34, XK_i},
        {38, XK_j},
        {40, XK_k},
        {37, XK_l},
        {46, XK_m},
        {45, XK_n},
        {31, XK_o},
        {35, XK_p},
        {12, XK_q},
        {15, XK_r},
        {1, XK_s},
        {17, XK_t},
        {32, XK_u},
        {9, XK_v},
        {13, XK_w},
        {7, XK_x},
        {16, XK_y},
        {6, XK_z},
        {29, XK_0},
        {18, XK_1},
        {19, XK_2},
        {20, XK_3},
        {21, XK_4},
        {23, XK_5},
        {22, XK_6},
        {26, XK_7},
        {28, XK_8},
        {25, XK_9},
        {27, XK_minus},
        {24, XK_equal},
        {33, XK_bracketleft},
        {30, XK_bracketright},
        {41, XK_semicolon},
        {39, XK_apostrophe},
        {43, XK_comma},
        {47, XK_period},
        {44, XK_slash},
        {42, XK_backslash},
        {50, XK_grave},
        {49, XK_space},
        {36, XK_Return},
        {48, XK_Tab},
        {51, XK_BackSpace},
        {53, XK_Escape},
        {123, XK_Left},
        {124, XK_Right},
        {126, XK_Up},
        {125, XK_Down},
        {122, XK_F1},
        {120, XK_F2},
        {99, XK_F3},
        {118, XK_F4},
        {96, XK_F5},
        {97, XK_F6},
        {98, XK_F7},
        {100, XK_F8},
        {101, XK_F9},
        {109, XK_F10},
        {103, XK_F11},
        {111, XK_F12},
    };
    return table.value(keyCode, 0);
}

unsigned int X11HotKeyRegistrar::maskFor(int modifiers)
{
    // Bits other than these four are dropped, and no modifiers give mask 0. Control with Option,
    // for instance, becomes ControlMask | Mod1Mask.
    unsigned int mask = 0;
    if (modifiers & HotKeyRegistrar::Control)
        mask |= ControlMask;
    if (modifiers & HotKeyRegistrar::Option)
        mask |= Mod1Mask;
    if (modifiers & HotKeyRegistrar::Shift)
        mask |= ShiftMask;
    if (modifiers & HotKeyRegistrar::Command)
        mask |= Mod4Mask;
    return mask;
}

X11HotKeyRegistrar::X11HotKeyRegistrar(const QByteArray& displayName, EventLog* log, Describe describe, QObject* parent)
    : HotKeyRegistrar(parent), m_log(log), m_describe(std::move(describe))
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display) {
        record(QStringLiteral("Global hot keys are unavailable: no X display"));
        return;
    }
    // Auto-repeat then sends presses only, without the release before each: a press of a key that
    // is already down is a repeat. Where the server cannot, repeats are paired below.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(m_display, True, &detectable);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11HotKeyRegistrar::~X11HotKeyRegistrar()
{
    // Stops watching the descriptor before the connection behind it is closed.
    m_notifier.reset();
    if (!m_display)
        return;
    {
        // The trap's destructor still talks to the server, so its scope must end before
        // XCloseDisplay.
        X11ErrorTrap trap(m_display);
        for (const Grab& grab : std::as_const(m_grabs))
            ungrab(grab);
    }
    XCloseDisplay(m_display);
}

std::optional<quint64> X11HotKeyRegistrar::registerHotKey(quint32 id, int keyCode, int modifiers)
{
    if (!m_display)
        return std::nullopt;
    const unsigned long keysym = keysymFor(keyCode);
    // The key code is 0 when the current layout has no key for the keysym; both that and an
    // unknown stored code end in the refusal below.
    const int keycode = keysym ? XKeysymToKeycode(m_display, keysym) : 0;
    const QString shown = m_describe ? m_describe(keyCode, modifiers) : QString::number(keyCode);
    if (keycode == 0) {
        record(QStringLiteral("Hot key %1 has no key on this keyboard").arg(shown));
        return std::nullopt;
    }
    const Grab wanted{id, keycode, maskFor(modifiers), keyCode};
    QList<int> errors;
    if (!grab(wanted, &errors)) {
        qCDebug(lcX11) << "grabbing keycode" << keycode << "with mask" << wanted.mask << "failed with X errors"
                       << errors;
        record(errors.contains(BadAccess) ? QStringLiteral("Hot key %1 is held by another program").arg(shown)
                                          : QStringLiteral("Hot key %1 could not be registered").arg(shown));
        return std::nullopt;
    }
    // References start at 1 and only count up, so one that was unregistered is not handed out
    // again. The caller's id plays no part in them.
    const quint64 ref = m_next++;
    m_grabs.insert(ref, wanted);
    return ref;
}

// XGrabKey returns before the server has judged it, so success is known only after trap.sync() has
// collected the errors of all the lock variants. One refused variant fails the whole grab.
bool X11HotKeyRegistrar::grab(const Grab& wanted, QList<int>* errors)
{
    X11ErrorTrap trap(m_display);
    const Window root = DefaultRootWindow(m_display);
    for (unsigned int extra : lockVariants)
        XGrabKey(m_display, wanted.keycode, wanted.mask | extra, root, False, GrabModeAsync, GrabModeAsync);
    *errors = trap.sync();
    if (errors->isEmpty())
        return true;
    ungrab(wanted); // a partial grab would work only in some lock states
    return false;
}

// All old grabs are released before the first new one is made, since one key's new code may be
// another's old code. If A moves from 38 to 39 and B from 39 to 40, releasing B's 39 after
// grabbing A would take A's new grab away. References stay valid throughout, as entries are
// changed in place.
void X11HotKeyRegistrar::regrabAfterMappingChange()
{
    {
        X11ErrorTrap trap(m_display);
        for (const Grab& old : std::as_const(m_grabs))
            ungrab(old);
    }
    // Its entries are keyed by key codes from before the remap, which may now belong to other
    // keys.
    m_held.clear();
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        const unsigned long keysym = keysymFor(it->storedKeyCode);
        const int keycode = keysym ? XKeysymToKeycode(m_display, keysym) : 0;
        it->keycode = keycode;
        QList<int> errors;
        if (keycode == 0 || !grab(*it, &errors)) {
            it->keycode = 0; // stays registered, matches nothing until the next remap finds it
            const QString shown = m_describe ? m_describe(it->storedKeyCode, 0) : QString::number(it->storedKeyCode);
            record(QStringLiteral("Hot key %1 could not be grabbed again after the keyboard changed").arg(shown));
        }
    }
}

void X11HotKeyRegistrar::ungrab(const Grab& grab)
{
    // Key code 0 is AnyKey to X: passing it on would release this connection's grabs of every key
    // with that mask. It marks an entry that holds no grab now.
    if (grab.keycode == 0)
        return;
    const Window root = DefaultRootWindow(m_display);
    for (unsigned int extra : lockVariants)
        XUngrabKey(m_display, grab.keycode, grab.mask | extra, root);
}

void X11HotKeyRegistrar::unregisterHotKey(quint64 registration)
{
    const auto it = m_grabs.find(registration);
    if (it == m_grabs.end())
        return;
    // A copy, because the entry is erased before its key code and mask are compared and released.
    const Grab grab = *it;
    m_grabs.erase(it);
    // Another registration of the same combination keeps the server's grab.
    for (const Grab& other : std::as_const(m_grabs))
        if (other.keycode == grab.keycode && other.mask == grab.mask)
            return;
    X11ErrorTrap trap(m_display);
    ungrab(grab);
}

void X11HotKeyRegistrar::readEvents()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            // XKeysymToKeycode answers from Xlib's cached mapping, so the cache is refreshed
            // before anything is grabbed again.
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
                regrabAfterMappingChange();
            continue;
        }
        if (event.type == KeyRelease) {
            // Without detectable auto-repeat a repeat is a release and a press at the same time.
            if (XEventsQueued(m_display, QueuedAfterReading) > 0) {
                // XPeekEvent blocks on an empty queue; the count checked above guarantees an event
                // to look at.
                XEvent next;
                XPeekEvent(m_display, &next);
                if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode
                    && next.xkey.time == event.xkey.time) {
                    XNextEvent(m_display, &next); // the repeat's press: dropped
                    continue;
                }
            }
            m_held.remove(int(event.xkey.keycode));
            continue;
        }
        if (event.type != KeyPress)
            continue;
        if (const auto held = m_held.find(int(event.xkey.keycode)); held != m_held.end()) {
            // Measured from the last repeat, not the first press, so a key held for minutes stays
            // below the limit. With 10000 stored, a press at 10030 (gap 30) is ignored and moves
            // the time to 10030; one at 12030 (gap 2000) goes on as a new press.
            const unsigned long gap = event.xkey.time - *held;
            *held = event.xkey.time;
            if (gap < kLongestRepeatGapMs)
                continue; // auto-repeat of a hot key still held
        }
        // The event's state also carries the lock bits that the grab variants covered. Control
        // with Num Lock on arrives as ControlMask | Mod2Mask and is cut to ControlMask, which
        // equals the mask stored in the grab.
        const unsigned int mask = event.xkey.state & relevantMask;
        std::optional<quint32> id;
        for (const Grab& grab : std::as_const(m_grabs)) {
            if (grab.keycode == int(event.xkey.keycode) && grab.mask == mask) {
                id = grab.id;
                break;
            }
        }
        // The id was copied out and the loop over m_grabs is finished, so a handler that registers
        // or unregisters keys disturbs no iterator here. The press is noted as held before the
        // handler runs.
        if (id) {
            m_held.insert(int(event.xkey.keycode), event.xkey.time);
            Q_EMIT pressed(*id); // the handler may change the registrations
        }
    }
}

} // namespace larkspan
