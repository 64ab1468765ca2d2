#pragma once

#include <QDBusConnection>

namespace larkspan {

// The message limits of a bus connection that serves other programs. libdbus stops reading a
// connection while the messages it has handed over and that are not yet freed pass the
// received-size limit (63 MiB by default), and resumes only when one is freed; Qt frees a call's
// message on the thread of the object that took it (the main thread), where its D-Bus layer
// cannot switch reading back on. One call above the default limit, from any program, would leave
// the connection deaf for the rest of the run. So the limit is set well above the largest message
// the bus delivers. The message-size limit is the protocol's maximum, which the bus itself holds
// every sender to: a message above a connection's limit is taken as a broken stream and ends the
// whole connection, so with a lower limit any program could end the connection by sending one
// larger message, and with it the application's name it holds (DBusSingleInstance). A call too
// large for its method is refused by the method instead.
namespace DBusLimits {

// The protocol's largest message (128 MiB).
constexpr long kLargestMessage = 128L * 1024 * 1024;
// Eight of those may wait to be handled before reading pauses.
constexpr long kReceivedSize = 8 * kLargestMessage;

// Sets both limits on the connection (idempotent; nothing when it is not connected).
void apply(const QDBusConnection& bus);
// The connection's message-size limit (0 when it is not connected), for tests.
long messageSize(const QDBusConnection& bus);
// The connection's received-size limit (0 when it is not connected), for tests.
long receivedSize(const QDBusConnection& bus);

} // namespace DBusLimits

} // namespace larkspan
