#include "platform/linux/DBusLimits.h"

#include "platform/IntentBus.h"

#include <dbus/dbus.h>

namespace larkspan {

namespace {

DBusConnection* raw(const QDBusConnection& bus)
{
    return bus.isConnected() ? static_cast<DBusConnection*>(bus.internalPointer()) : nullptr;
}

void setLimits(const QDBusConnection& bus, long messageSize)
{
    DBusConnection* connection = raw(bus);
    if (!connection)
        return;
    dbus_connection_set_max_message_size(connection, messageSize);
    dbus_connection_set_max_received_size(connection, DBusLimits::kReceivedSize);
}

} // namespace

static_assert(DBusLimits::kLargestMessage == DBUS_MAXIMUM_MESSAGE_LENGTH);
static_assert(DBusLimits::kNameMessage > 3 * IntentBusLimits::kText + 64 * 1024);

void DBusLimits::apply(const QDBusConnection& bus)
{
    setLimits(bus, kLargestMessage);
}

void DBusLimits::applyToName(const QDBusConnection& bus)
{
    setLimits(bus, kNameMessage);
}

long DBusLimits::messageSize(const QDBusConnection& bus)
{
    DBusConnection* connection = raw(bus);
    return connection ? dbus_connection_get_max_message_size(connection) : 0;
}

long DBusLimits::receivedSize(const QDBusConnection& bus)
{
    DBusConnection* connection = raw(bus);
    return connection ? dbus_connection_get_max_received_size(connection) : 0;
}

} // namespace larkspan
