#pragma once

#include <QDateTime>

namespace larkspan {

// A closed span of time: both ends belong to it, and the end is never before the start.
struct DateInterval {
    QDateTime start;
    QDateTime end;

    bool contains(const QDateTime& date) const { return date >= start && date <= end; }
    bool operator==(const DateInterval&) const = default;
};

} // namespace larkspan
