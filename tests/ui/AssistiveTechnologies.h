// Assistive technologies on in a test: the session's accessibility bus started on demand, as a
// screen reader starts it; Qt turns its accessibility on once the bus is there (always, with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON, as with a screen reader).
#pragma once

#include "common/TestEnv.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>

namespace larkspan::test {

inline bool assistiveTechnologiesOn()
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    if (QAccessible::isActive())
        return true;
    const QDBusMessage start =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    QDBusConnection::sessionBus().call(start, QDBus::Block, 10000);
    return waitUntil([] { return QAccessible::isActive(); }, 10000);
}

} // namespace larkspan::test
