#pragma once

#include "platform/KeySender.h"

#include <QByteArray>
#include <QHash>
#include <QList>

typedef struct _XDisplay Display;

namespace larkspan {

class EventLog;

// Synthetic keys through the XTEST extension, over a connection of our own. Modifier keys the user
// still holds (from a hot key) are released before each press. Text is typed character by
// character: with the key that carries it on the current layout when there is one (with Shift when
// needed), otherwise with a spare key code that is remapped to the character for the time being.
class X11KeySender : public KeySender {
public:
    // A keyboard without a spare key code is recorded in `log` (none: not recorded).
    explicit X11KeySender(const QByteArray& displayName = {}, EventLog* log = nullptr);
    ~X11KeySender() override;
    X11KeySender(const X11KeySender&) = delete;
    X11KeySender& operator=(const X11KeySender&) = delete;

    bool canSendKeys() const override;
    // X11 has no permission to ask for: XTEST works for every client or for none.
    void requestPermission() override { }
    void press(Key key, int modifiers) override;
    void typeText(const QString& text) override;
    void beep() override;

private:
    void releaseHeldModifiers();
    void tap(int keycode, bool withShift);
    int spareKeycodeFor(unsigned long keysym);
    void findSpareKeycodes();

    EventLog* m_log;
    Display* m_display = nullptr;
    bool m_xtest = false;
    QList<int> m_spare;                   // key codes without symbols, usable for remapping
    QHash<unsigned long, int> m_remapped; // keysym -> spare key code now carrying it
    QList<int> m_recent;                  // spare key codes, least recently used first
    bool m_spareSearched = false;
};

} // namespace larkspan
