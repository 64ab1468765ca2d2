#include "shortcuts/HotKey.h"

#include "platform/HotKeyRegistrar.h"

#include <QHash>
#include <QPointer>

namespace larkspan {

namespace {

QHash<quint32, HotKey::Handler>& handlers()
{
    static QHash<quint32, HotKey::Handler> table;
    return table;
}

QPointer<HotKeyRegistrar>& connectedRegistrar()
{
    static QPointer<HotKeyRegistrar> registrar;
    return registrar;
}

int& installCount()
{
    static int count = 0;
    return count;
}

// Connects the one press handler to the process's registrar (again only when the registrar was
// replaced, as tests do).
void installHandler()
{
    HotKeyRegistrar* registrar = HotKeyRegistrar::shared();
    if (!registrar || connectedRegistrar() == registrar)
        return;
    connectedRegistrar() = registrar;
    ++installCount();
    QObject::connect(registrar, &HotKeyRegistrar::pressed, registrar, [](quint32 id) { HotKey::dispatch(id); });
}

} // namespace

HotKey::HotKey(quint32 id, Handler handler) : m_id(id)
{
    handlers().insert(id, std::move(handler));
    installHandler();
}

void HotKey::registerKey(int keyCode, int modifiers)
{
    unregister();
    installHandler();
    if (HotKeyRegistrar* registrar = HotKeyRegistrar::shared())
        m_ref = registrar->registerHotKey(m_id, keyCode, modifiers);
}

void HotKey::unregister()
{
    if (!m_ref)
        return;
    if (HotKeyRegistrar* registrar = HotKeyRegistrar::shared())
        registrar->unregisterHotKey(*m_ref);
    m_ref.reset();
}

void HotKey::dispatch(quint32 id)
{
    const auto it = handlers().constFind(id);
    if (it == handlers().constEnd() || !*it)
        return;
    const Handler handler = *it;  // a handler may replace itself while it runs
    handler();
}

int HotKey::handlerInstallCount() { return installCount(); }

} // namespace larkspan
