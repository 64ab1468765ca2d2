#pragma once

#include "platform/SearchableIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// What the desktop's search asks of the application's searchable items: matches for typed terms,
// one item by its identifier, and the line shown under a result. The search layer implements it
// (SearchableItemStore); the desktop search provider serves it over D-Bus. Safe from any thread.
class SearchableItems {
public:
    struct Match {
        SearchableItem item;
        double relevance = 0; // 1.0 when every term is in the title, less when found elsewhere
    };

    virtual ~SearchableItems() = default;

    // The items every term appears in, best first; empty terms match nothing.
    virtual QList<Match> search(const QStringList& terms) const = 0;
    // The same among `previous` identifiers only (a narrowing search), in the order of `previous`.
    virtual QList<Match> searchWithin(const QStringList& previous, const QStringList& terms) const = 0;
    virtual std::optional<SearchableItem> item(const QString& identifier) const = 0;
    // The line shown under a result.
    virtual QString resultDescription(const SearchableItem& item) const = 0;
};

} // namespace larkspan
