#pragma once

#include <QByteArray>
#include <QTimeZone>

namespace larkspan::SystemZone {

// The user's time zone, read again from the system at most once a second: Qt reads it from the
// file system on every call, which the list's rows and filters would otherwise do for every date
// they show. A change of the zone is seen within a second (of the TZ variable, at once). Any thread.
QTimeZone zone();
QByteArray id();

} // namespace larkspan::SystemZone
