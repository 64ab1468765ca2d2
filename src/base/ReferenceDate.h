#pragma once

#include <QDateTime>

namespace larkspan::ReferenceDate {

// Seconds since 2001-01-01 00:00:00 UTC, the date form of the history file and the settings.
double seconds(const QDateTime& date);
// The date `seconds` after the reference date, clamped to ±10,000 years.
QDateTime fromSeconds(double seconds);

} // namespace larkspan::ReferenceDate
