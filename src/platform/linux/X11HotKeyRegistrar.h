#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace larkspan {

class EventLog;

// Global hot keys on X11: passive grabs on the root window over a connection of our own, one per
// combination and Caps Lock / Num Lock state, read through a socket notifier. A combination that
// another program holds (BadAccess) is refused and recorded in the event log, never fatal.
// A key held down fires once: the keyboard's auto-repeat presses are ignored until it is released.
// When the keyboard mapping changes, every key is grabbed again at its new key code.
class X11HotKeyRegistrar : public HotKeyRegistrar {
    Q_OBJECT

public:
    // How a refused combination is named in the event log (the shortcut's display text).
    using Describe = std::function<QString(int keyCode, int modifiers)>;

    // Connects to `displayName` ($DISPLAY when empty); without an X server every registration is
    // refused. Refusals are recorded in `log` (none: not recorded).
    explicit X11HotKeyRegistrar(const QByteArray& displayName = {}, EventLog* log = nullptr, Describe describe = {},
                                QObject* parent = nullptr);
    ~X11HotKeyRegistrar() override;

    bool isConnected() const { return m_display != nullptr; }

    std::optional<quint64> registerHotKey(quint32 id, int keyCode, int modifiers) override;
    void unregisterHotKey(quint64 registration) override;

    // The X keysym of a stored key code (0 when the key has no counterpart), and the X modifier
    // mask of stored modifier bits.
    static unsigned long keysymFor(int keyCode);
    static unsigned int maskFor(int modifiers);

private:
    struct Grab {
        quint32 id = 0;
        int keycode = 0; // the X key code grabbed now
        unsigned int mask = 0;
        int storedKeyCode = 0; // the shortcut's own key code, to find the key again after a remap
    };
    void readEvents();
    bool grab(const Grab& grab, QList<int>* errors);
    void ungrab(const Grab& grab);
    void regrabAfterMappingChange();

    void record(const QString& event);

    EventLog* m_log;
    Describe m_describe;
    Display* m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<quint64, Grab> m_grabs;
    // Hot keys pressed and not released: key code → server time of its last press or repeat. A
    // press more than a repeat's gap after the last one is a new press even without a release
    // (a release can be lost when another client breaks the grab).
    QHash<int, unsigned long> m_held;
    quint64 m_next = 1;
};

} // namespace larkspan
