#pragma once

#include "platform/KeySender.h"

#include <QStringList>

#include <functional>

namespace larkspan::test {

// Records key presses as text: "ctrl+v", "ctrl+shift+v", "ctrl+z", "backspace", "return", "tab", "left", "insert",
// "type:<text>" for typed runs and "beep" for the bell.
class FakeKeySender : public KeySender {
public:
    bool canSendKeys() const override { return trusted; }
    void requestPermission() override { ++permissionRequests; }
    void press(Key key, int modifiers) override;
    void typeText(const QString& text) override;
    void beep() override { events << QStringLiteral("beep"); }

    bool trusted = true;
    int permissionRequests = 0;
    QStringList events;
    std::function<void()> afterEvent; // runs after every recorded event
};

} // namespace larkspan::test
