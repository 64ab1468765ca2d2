#include "shortcuts/HotKey.h"

#include "platform/HotKeyRegistrar.h"
#include "settings/Shortcut.h"

#include <QHash>
#include <QPointer>

namespace larkspan {

// The registrar takes the stored modifier bits of Shortcut as they are.
static_assert(HotKeyRegistrar::Control == Shortcut::Control && HotKeyRegistrar::Option == Shortcut::Option
              && HotKeyRegistrar::Shift == Shortcut::Shift && HotKeyRegistrar::Command == Shortcut::Command);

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

// Connects the one press handler to the registrar (again only when the registrar was replaced,
// as tests do).
void installHandler(HotKeyRegistrar* registrar)
{
    if (!registrar || connectedRegistrar() == registrar)
        return;
    connectedRegistrar() = registrar;
    ++installCount();
    QObject::connect(registrar, &HotKeyRegistrar::pressed, registrar, [](quint32 id) { HotKey::dispatch(id); });
}

} // namespace

HotKey::HotKey(quint32 id, Handler handler, HotKeyRegistrar* registrar) : m_id(id), m_registrar(registrar)
{
    handlers().insert(id, std::move(handler));
    installHandler(m_registrar);
}

void HotKey::registerKey(int keyCode, int modifiers)
{
    unregister();
    installHandler(m_registrar);
    if (m_registrar)
        m_ref = m_registrar->registerHotKey(m_id, keyCode, modifiers);
}

void HotKey::unregister()
{
    if (!m_ref)
        return;
    if (m_registrar)
        m_registrar->unregisterHotKey(*m_ref);
    m_ref.reset();
}

void HotKey::dispatch(quint32 id)
{
    const auto it = handlers().constFind(id);
    if (it == handlers().constEnd() || !*it)
        return;
    const Handler handler = *it; // a handler may replace itself while it runs
    handler();
}

int HotKey::handlerInstallCount()
{
    return installCount();
}

} // namespace larkspan
