/*
 * Keeps hot keys in a map from reference to registration, so that registering, releasing and
 * pressing a combination all work on the same in-memory table.
 */
#include "fakes/FakeHotKeyRegistrar.h"

namespace larkspan::test {

std::optional<quint64> FakeHotKeyRegistrar::registerHotKey(quint32 id, int keyCode, int modifiers)
{
    ++registerCalls;
    if (taken.contains({keyCode, modifiers}))
        return std::nullopt;
    // A combination has one holder at a time, even when the same identifier asks again.
    for (const Registration& r : std::as_const(live))
        if (r.keyCode == keyCode && r.modifiers == modifiers)
            return std::nullopt;
    // References count up and are not reused after a release.
    const quint64 ref = m_next++;
    live.insert(ref, {id, keyCode, modifiers});
    return ref;
}

void FakeHotKeyRegistrar::unregisterHotKey(quint64 registration)
{
    ++unregisterCalls;
    live.remove(registration);
}

bool FakeHotKeyRegistrar::press(int keyCode, int modifiers)
{
    for (const Registration& r : std::as_const(live)) {
        if (r.keyCode == keyCode && r.modifiers == modifiers) {
            // Returns right after the signal, because a slot may change the map being looped over.
            Q_EMIT pressed(r.id);
            return true;
        }
    }
    return false;
}

std::optional<FakeHotKeyRegistrar::Registration> FakeHotKeyRegistrar::registrationOf(quint32 id) const
{
    for (const Registration& r : std::as_const(live))
        if (r.id == id)
            return r;
    return std::nullopt;
}

} // namespace larkspan::test
