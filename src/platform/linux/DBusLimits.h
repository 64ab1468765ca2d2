#pragma once

#include <QDBusConnection>

namespace larkspan {

// The message limits of a bus connection that serves other programs. libdbus stops reading a
// connection while the messages it has handed over and that are not yet freed pass the
// received-size limit (63 MiB by default) or hold more descriptors than the received-descriptor
// limit (4096), and resumes only when one is freed; Qt frees a call's message on the thread of the
// object that took it (the main thread), where its D-Bus layer cannot switch reading back on. One
// call above the default size, or a few hundred calls carrying descriptors while the main thread
// is busy, from any program, would leave the connection deaf for the rest of the run. So both
// limits are set far above what the bus delivers; the descriptors a process may hold are bounded
// by its own limit instead, which the program raises (raiseDescriptorLimit()). The message-size
// limit is the protocol's maximum, which the bus itself holds every sender to: a message above a
// connection's limit is taken as a broken stream and ends the whole connection, so with a lower
// limit any program could end the connection by sending one larger message, and with it the
// application's name it holds (DBusSingleInstance). A call too large for its method is refused by
// the method instead.
namespace DBusLimits {

// The protocol's largest message (128 MiB).
constexpr long kLargestMessage = 128L * 1024 * 1024;
// Eight of those may wait to be handled before reading pauses.
constexpr long kReceivedSize = 8 * kLargestMessage;
// Descriptors held by calls not yet handled before reading pauses: far beyond any process's limit.
constexpr long kReceivedUnixFds = 1L << 26;

// Sets the limits on the connection (idempotent; nothing when it is not connected).
void apply(const QDBusConnection& bus);
// The connection's message-size limit (0 when it is not connected), for tests.
long messageSize(const QDBusConnection& bus);
// The connection's received-size limit (0 when it is not connected), for tests.
long receivedSize(const QDBusConnection& bus);

} // namespace DBusLimits

} // namespace larkspan
