#include "base/ReferenceDate.h"

#include <cmath>

namespace larkspan::ReferenceDate {

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceOffsetSeconds = 978307200;

} // namespace

double seconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceOffsetSeconds * 1000) / 1000.0;
}

QDateTime fromSeconds(double seconds)
{
    const double ms = std::round(seconds * 1000.0);
    // Beyond ±10,000 years a date means nothing; clamp instead of overflowing.
    constexpr double kLimit = 3.0e14;
    const double clamped = ms > kLimit ? kLimit : (ms < -kLimit ? -kLimit : ms);
    return QDateTime::fromMSecsSinceEpoch(qint64(clamped) + kReferenceOffsetSeconds * 1000, Qt::UTC);
}

} // namespace larkspan::ReferenceDate
