#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace larkspan {

class HotKeyRegistrar;

// One system-wide key combination of the application. registerKey() asks the given HotKeyRegistrar
// (none: nothing is registered) for the combination under the hot key's identifier; a press of it
// runs the handler, on the main thread, while the hot key is registered. Destroying a HotKey
// drops its registration.
class HotKey : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    HotKey(quint32 id, Handler handler, HotKeyRegistrar* registrar, QObject* parent = nullptr);
    ~HotKey() override;

    quint32 id() const { return m_id; }
    // The current registration; none while unregistered.
    std::optional<quint64> ref() const { return m_ref; }

    // Drops the current registration, then registers the key code and modifier bits (the stored
    // form of Shortcut). A refused combination leaves the hot key unregistered.
    void registerKey(int keyCode, int modifiers);
    // Drops the registration, if any.
    void unregister();

private:
    void pressed(quint32 id);

    quint32 m_id;
    Handler m_handler;
    QPointer<HotKeyRegistrar> m_registrar;
    std::optional<quint64> m_ref;
};

} // namespace larkspan
