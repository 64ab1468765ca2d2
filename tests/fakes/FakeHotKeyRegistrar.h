#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QMap>
#include <QSet>

namespace larkspan::test {

// Keeps registrations in memory; combinations listed in `taken` are refused. press() stands for
// the user pressing a combination.
class FakeHotKeyRegistrar : public HotKeyRegistrar {
public:
    struct Registration {
        quint32 id = 0;
        int keyCode = 0;
        int modifiers = 0;
        bool operator==(const Registration&) const = default;
    };

    std::optional<quint64> registerHotKey(quint32 id, int keyCode, int modifiers) override;
    void unregisterHotKey(quint64 registration) override;

    // Presses the combination: emits pressed() for the registration holding it, if any.
    bool press(int keyCode, int modifiers);
    // The live registration of an identifier, if any.
    std::optional<Registration> registrationOf(quint32 id) const;

    QMap<quint64, Registration> live;
    QSet<QPair<int, int>> taken;
    int registerCalls = 0;
    int unregisterCalls = 0;

private:
    quint64 m_next = 1;
};

} // namespace larkspan::test
