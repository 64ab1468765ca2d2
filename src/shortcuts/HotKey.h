#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace larkspan {

class HotKeyRegistrar;

// One system-wide key combination of the application. Creating a HotKey stores its handler under
// its identifier in a process-wide table (replacing an earlier handler of that identifier);
// register() asks the given HotKeyRegistrar (none: nothing is registered) for the combination. A press runs the handler
// stored under the identifier it carries, on the main thread. Destroying a HotKey neither
// unregisters it nor forgets its handler: owners call unregister() first.
class HotKey {
public:
    using Handler = std::function<void()>;

    HotKey(quint32 id, Handler handler, HotKeyRegistrar* registrar);

    quint32 id() const { return m_id; }
    // The current registration; none while unregistered.
    std::optional<quint64> ref() const { return m_ref; }

    // Drops the current registration, then registers the key code and modifier bits (the stored
    // form of Shortcut). A refused combination leaves the hot key unregistered.
    void registerKey(int keyCode, int modifiers);
    // Drops the registration, if any.
    void unregister();

    // The press dispatch: runs the handler stored under `id`, if any.
    static void dispatch(quint32 id);
    // How many times the press handler was installed (once per registrar).
    static int handlerInstallCount();

private:
    quint32 m_id;
    HotKeyRegistrar* m_registrar;
    std::optional<quint64> m_ref;
};

} // namespace larkspan
