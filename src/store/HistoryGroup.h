#pragma once

#include "base/SystemZone.h"

#include "store/ClipItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace larkspan {

// The section of the history list an entry belongs to. Never stored.
class HistoryGroup {
public:
    enum Value { pinned, today, yesterday, previousSevenDays, earlier };

    HistoryGroup(Value value = pinned) : m_value(value) { }
    operator Value() const { return m_value; }

    QString title() const; // "Pinned", "Today", "Yesterday", "Previous 7 days", "Earlier"
    static QList<HistoryGroup> allCases();

    // The group of `item` at `now`, with calendar days taken in `zone` (the user's time zone).
    static HistoryGroup group(const ClipItem& item, const QDateTime& now, const QTimeZone& zone = SystemZone::zone());

private:
    Value m_value;
};

} // namespace larkspan
