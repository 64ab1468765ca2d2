#pragma once

#include "store/ClipItem.h"
#include "store/HistorySequence.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace larkspan {

// The few latest text entries of the history with one-line titles, for the tray menu's "Recent"
// submenu. Pure: reads no settings and keeps no state.
struct MenuRecent {
    struct Entry {
        QUuid id;
        QString title;
        bool operator==(const Entry&) const = default;
    };

    // Newest first (ties keep the given order); secrets, pictures and files are left out, as are
    // entries without a non-blank line. Titles are the first non-blank line, trimmed of horizontal
    // white space and cut to `width` characters with "…" as the last one. At most `limit` results.
    static QList<Entry> entries(const QList<ClipItem>& items, int limit, int width);
    static QList<Entry> entries(const HistorySequence& items, int limit, int width);
    // The same for a history in the store's arrangement: its first `pinned` entries pinned, in any
    // order, and the rest newest first. Reads the pinned entries and only as many of the others as
    // the results need, so a long history costs no more than a short one.
    static QList<Entry> entriesArranged(const HistorySequence& items, qsizetype pinned, int limit, int width);

    // The first non-blank line of `text`, trimmed of horizontal white space; empty when none.
    static QString firstLine(const QString& text);
};

} // namespace larkspan
