/*
 * Injects key events into the X server through XTEST, as single key combinations or as whole text.
 * Both ways first release the modifiers that are down, then look up key codes and queue press and
 * release pairs. For text, each character is matched against the current layout, and a character
 * the layout lacks goes to a pool of spare key codes that is searched on first use and recycled in
 * least recently used order. The remapping changes the keyboard table shared by the whole display,
 * so the destructor empties the borrowed codes before it closes the connection.
 */
#include "platform/linux/X11KeySender.h"

#include "support/EventLog.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/Logging.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace larkspan {

namespace {

// The keysym of a Unicode character: U+00E9 gives 0xe9, while U+20AC lies outside Latin-1 and
// gives 0x010020ac.
unsigned long keysymOf(char32_t scalar)
{
    if ((scalar >= 0x20 && scalar <= 0x7e) || (scalar >= 0xa0 && scalar <= 0xff))
        return scalar; // Latin-1 keysyms equal their code points
    return 0x01000000UL | scalar;
}

} // namespace

X11KeySender::X11KeySender(const QByteArray& displayName, EventLog* log) : m_log(log)
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display) {
        qCWarning(lcX11) << "typing keys: cannot open the display"
                         << XDisplayName(displayName.isEmpty() ? nullptr : displayName.constData());
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    m_xtest = XTestQueryExtension(m_display, &event, &error, &major, &minor) == True;
    if (!m_xtest)
        qCWarning(lcX11) << "typing keys: the display has no XTEST extension";
}

X11KeySender::~X11KeySender()
{
    if (!m_display)
        return;
    // The server keeps a changed mapping after the client that made it has gone, so the spare
    // codes get their empty entries back here.
    if (!m_remapped.isEmpty()) {
        X11ErrorTrap trap(m_display);
        KeySym none[2] = {NoSymbol, NoSymbol};
        for (int keycode : std::as_const(m_remapped))
            XChangeKeyboardMapping(m_display, keycode, 2, none, 1);
    }
    XCloseDisplay(m_display);
}

bool X11KeySender::canSendKeys() const
{
    return m_display && m_xtest;
}

// XQueryKeymap fills one bit per key code: code 50 is byte 6, bit 2. The modifier map has 8 rows
// of max_keypermod codes, with 0 in unused slots. Only modifier keys that are down get a release,
// so a Ctrl still held cannot turn typed text into shortcuts.
void X11KeySender::releaseHeldModifiers()
{
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const int keycode = map->modifiermap[i];
        if (keycode != 0 && (keys[keycode / 8] & (1 << (keycode % 8))))
            XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    }
    XFreeModifiermap(map);
}

void X11KeySender::tap(int keycode, bool withShift)
{
    const int shift = XKeysymToKeycode(m_display, XK_Shift_L);
    if (withShift && shift)
        XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    if (withShift && shift)
        XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
}

void X11KeySender::press(Key key, int modifiers)
{
    if (!canSendKeys())
        return;
    unsigned long keysym = 0;
    switch (key) {
    case Key::V: keysym = XK_v; break;
    case Key::Z: keysym = XK_z; break;
    case Key::Backspace: keysym = XK_BackSpace; break;
    case Key::Return: keysym = XK_Return; break;
    case Key::Tab: keysym = XK_Tab; break;
    case Key::Left: keysym = XK_Left; break;
    case Key::Insert: keysym = XK_Insert; break;
    }
    X11ErrorTrap trap(m_display);
    const int keycode = XKeysymToKeycode(m_display, keysym);
    // Checked before the held modifiers are released, so a key the layout lacks leaves the
    // keyboard state as it was.
    if (keycode == 0)
        return;
    releaseHeldModifiers();
    QList<int> held;
    if (modifiers & Control)
        held << XKeysymToKeycode(m_display, XK_Control_L);
    if (modifiers & Shift)
        held << XKeysymToKeycode(m_display, XK_Shift_L);
    for (int code : std::as_const(held))
        if (code)
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    // Modifiers go up in the reverse of the order they went down, after the key itself. A modifier
    // without a key code (0) is skipped both times.
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        if (*it)
            XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
}

void X11KeySender::findSpareKeycodes()
{
    m_spareSearched = true;
    int min = 0, max = 0, perKeycode = 0;
    XDisplayKeycodes(m_display, &min, &max);
    KeySym* map = XGetKeyboardMapping(m_display, min, max - min + 1, &perKeycode);
    if (!map)
        return;
    // Scans from the highest code down and stops at 16 spares. The table holds perKeycode entries
    // per code: with min 8 and 7 entries, code 10 occupies indexes 14 to 20, and all of them must
    // be NoSymbol.
    for (int keycode = max; keycode >= min && m_spare.size() < 16; --keycode) {
        bool empty = true;
        for (int i = 0; i < perKeycode; ++i)
            empty = empty && map[(keycode - min) * perKeycode + i] == NoSymbol;
        if (empty)
            m_spare.append(keycode);
    }
    XFree(map);
    m_recent = m_spare;
    if (m_spare.isEmpty())
        if (m_log)
            m_log->record(
                QStringLiteral("No spare key code: characters missing from the keyboard layout cannot be typed"));
}

int X11KeySender::spareKeycodeFor(unsigned long keysym)
{
    // A character that already has a code only moves to the recently used end of the list, which
    // saves a remap.
    if (const auto it = m_remapped.constFind(keysym); it != m_remapped.constEnd()) {
        m_recent.removeOne(*it);
        m_recent.append(*it);
        return *it;
    }
    if (!m_spareSearched)
        findSpareKeycodes();
    if (m_recent.isEmpty())
        return 0;
    // The least recently used spare code: a code is remapped only after all others were used, so a
    // window that reads the new layout late still sees each recent character on its own code.
    const int keycode = m_recent.takeFirst();
    m_recent.append(keycode);
    // The character that had this code must lose its entry, or a later request for it would type
    // the new character. With 16 spares, the 17th different character takes over the code of the
    // first.
    for (auto it = m_remapped.begin(); it != m_remapped.end(); ++it) {
        if (*it == keycode) {
            m_remapped.erase(it);
            break;
        }
    }
    // The same symbol on both levels makes the result independent of Shift.
    KeySym syms[2] = {KeySym(keysym), KeySym(keysym)};
    XChangeKeyboardMapping(m_display, keycode, 2, syms, 1);
    XSync(m_display, False);
    m_remapped.insert(keysym, keycode);
    return keycode;
}

void X11KeySender::typeText(const QString& text)
{
    if (!canSendKeys())
        return;
    X11ErrorTrap trap(m_display);
    releaseHeldModifiers();
    // Caps Lock and the layout group are read once and hold for the whole text.
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    const bool capsLock = state.locked_mods & LockMask;
    const unsigned int group = state.group;

    for (char32_t scalar : text.toUcs4()) {
        const unsigned long keysym = keysymOf(scalar);
        // A character already on a spare code skips the layout lookup and goes through
        // spareKeycodeFor(), which also renews its place in the list.
        int keycode = m_remapped.contains(keysym) ? 0 : XKeysymToKeycode(m_display, keysym);
        bool withShift = false;
        if (keycode != 0) {
            const KeySym plain = XkbKeycodeToKeysym(m_display, KeyCode(keycode), int(group), 0);
            const KeySym shifted = XkbKeycodeToKeysym(m_display, KeyCode(keycode), int(group), 1);
            if (plain == keysym)
                withShift = false;
            else if (shifted == keysym)
                withShift = true;
            else
                keycode = 0; // only on another level or group: type it through a spare code
            KeySym lower = 0, upper = 0;
            XConvertCase(keysym, &lower, &upper);
            // With Caps Lock on, "a" is typed with Shift and "A" without. Digits and signs have
            // equal lower and upper forms and keep their Shift.
            if (keycode != 0 && capsLock && lower != upper)
                withShift = !withShift; // Caps Lock turns the letter's case around
        }
        if (keycode == 0) {
            keycode = spareKeycodeFor(keysym);
            withShift = false;
        }
        // Still 0 when there is no spare code either: the character is left out and the rest of
        // the text goes on.
        if (keycode != 0)
            tap(keycode, withShift);
    }
    XSync(m_display, False);
}

void X11KeySender::beep()
{
    if (!m_display)
        return;
    XBell(m_display, 0);
    XFlush(m_display);
}

} // namespace larkspan
