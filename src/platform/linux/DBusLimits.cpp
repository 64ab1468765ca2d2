/*
 * Applies the limits from the header to the libdbus connection beneath a QDBusConnection, and
 * reads them back, doing nothing or giving 0 when it is not connected.
 */
#include "platform/linux/DBusLimits.h"

#include <dbus/dbus.h>

namespace larkspan {

namespace {

// The pointer is borrowed: Qt keeps ownership, so callers must not unref or store it.
DBusConnection* raw(const QDBusConnection& bus)
{
    return bus.isConnected() ? static_cast<DBusConnection*>(bus.internalPointer()) : nullptr;
}

} // namespace

// Stops the build if the header's 134217728 bytes ever differ from libdbus's own constant.
static_assert(DBusLimits::kLargestMessage == DBUS_MAXIMUM_MESSAGE_LENGTH);

void DBusLimits::apply(const QDBusConnection& bus)
{
    DBusConnection* connection = raw(bus);
    if (!connection)
        return;
    dbus_connection_set_max_message_size(connection, kLargestMessage);
    dbus_connection_set_max_received_size(connection, kReceivedSize);
    dbus_connection_set_max_received_unix_fds(connection, kReceivedUnixFds);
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
