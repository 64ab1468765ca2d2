#include "shortcuts/HotKey.h"

#include "platform/HotKeyRegistrar.h"
#include "settings/Shortcut.h"

namespace larkspan {

// The registrar takes the stored modifier bits of Shortcut as they are.
static_assert(HotKeyRegistrar::Control == Shortcut::Control && HotKeyRegistrar::Option == Shortcut::Option
              && HotKeyRegistrar::Shift == Shortcut::Shift && HotKeyRegistrar::Command == Shortcut::Command);

HotKey::HotKey(quint32 id, Handler handler, HotKeyRegistrar* registrar, QObject* parent)
    : QObject(parent), m_id(id), m_handler(std::move(handler)), m_registrar(registrar)
{
    if (m_registrar)
        connect(m_registrar, &HotKeyRegistrar::pressed, this, &HotKey::pressed);
}

HotKey::~HotKey()
{
    unregister();
}

void HotKey::registerKey(int keyCode, int modifiers)
{
    unregister();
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

void HotKey::pressed(quint32 id)
{
    // Another program's key, or this one's while it is not grabbed (a press already on its way when
    // the key was dropped): not this hot key's business.
    if (id != m_id || !m_ref || !m_handler)
        return;
    const Handler handler = m_handler; // a handler may destroy its hot key while it runs
    handler();
}

} // namespace larkspan
