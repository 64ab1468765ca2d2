#pragma once

#include <QDBusConnection>

namespace larkspan {

// The message limits of a bus connection that serves other programs. libdbus stops reading a
// connection while the messages it has handed over and that are not yet freed pass the
// received-size limit (63 MiB by default), and resumes only when one is freed; Qt frees a call's
// message on the thread of the object that took it (the main thread), where its D-Bus layer
// cannot switch reading back on. One call above the default limit, from any program, would leave
// the connection deaf for the rest of the run. So the limit is set well above the largest message
// the bus delivers. The message-size limit stays at the protocol's maximum on the connections the
// app's own services share: a message above it is taken as a broken stream and ends the whole
// connection. The connection of the application's name (the automation intents, which any program
// may call) takes a limit of a few MiB instead, and is connected again when a message above it
// ends it (DBusSingleInstance): libdbus reads a message a few KiB per turn of the loop and QtDBus
// decodes it whole before the intents can refuse it, so a 120 MB call would hold that connection
// for seconds; past the limit, libdbus ends the connection at the message's first bytes and the
// sender's calls fail, not the answers to others.
namespace DBusLimits {

// The protocol's largest message (128 MiB).
constexpr long kLargestMessage = 128L * 1024 * 1024;
// Eight of those may wait to be handled before reading pauses.
constexpr long kReceivedSize = 8 * kLargestMessage;
// The largest message the application's name accepts: above the largest call the intents take (a
// text of 2,000,000 UTF-16 code units, at most 6,000,000 bytes in UTF-8).
constexpr long kNameMessage = 8L * 1024 * 1024;

// Sets both limits on the connection (idempotent; nothing when it is not connected).
void apply(const QDBusConnection& bus);
// The same for the connection of the application's name: messages up to kNameMessage.
void applyToName(const QDBusConnection& bus);
// The connection's message-size limit (0 when it is not connected), for tests.
long messageSize(const QDBusConnection& bus);
// The connection's received-size limit (0 when it is not connected), for tests.
long receivedSize(const QDBusConnection& bus);

} // namespace DBusLimits

} // namespace larkspan
