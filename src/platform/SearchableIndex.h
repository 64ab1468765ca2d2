#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {

// One item offered to the desktop's search: what the search shows and matches for an entry.
struct SearchableItem {
    QString identifier; // unique among the application's items
    QString domain;     // the group the application replaces as a whole
    QString contentType = QStringLiteral("text/plain");
    QString title;
    QString contentDescription;
    QStringList keywords;
    QString displayName;

    bool operator==(const SearchableItem&) const = default;
};

// A store of searchable items that the desktop's search reads. Completions may run on any thread;
// an error is a sentence describing it, absent on success.
class SearchableIndex {
public:
    using Completion = std::function<void(std::optional<QString> error)>;
    using TitlesCompletion = std::function<void(QStringList titles, std::optional<QString> error)>;

    virtual ~SearchableIndex() = default;

    virtual void deleteItems(const QStringList& domains, Completion done) = 0;
    virtual void indexItems(const QList<SearchableItem>& items, Completion done) = 0;
    // The titles of every item that has one (for the demonstration's check).
    virtual void queryTitles(TitlesCompletion done) = 0;
};

} // namespace larkspan
