#pragma once

#include <QObject>

#include <optional>

namespace larkspan {

// System-wide key combinations. A registration is made with a key code and modifier bits in the
// stored form of Shortcut (key codes of the original layout table; Control 0x1000, Option 0x0800,
// Shift 0x0200, Command 0x0100) and an identifier that every press carries back.
class HotKeyRegistrar : public QObject {
    Q_OBJECT

public:
    // The modifier bits of a registration.
    enum Modifier : int { Command = 0x0100, Shift = 0x0200, Option = 0x0800, Control = 0x1000 };

    using QObject::QObject;
    ~HotKeyRegistrar() override = default;

    // Registers the combination; gives the registration, or nothing when the system refused it
    // (another program holds it, or the key has no counterpart here).
    virtual std::optional<quint64> registerHotKey(quint32 id, int keyCode, int modifiers) = 0;
    // Removes a registration made above; an unknown one is ignored.
    virtual void unregisterHotKey(quint64 registration) = 0;

Q_SIGNALS:
    // A registered combination was pressed (on the main thread).
    void pressed(quint32 id);
};

} // namespace larkspan
