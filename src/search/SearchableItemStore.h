#pragma once

#include "platform/SearchableIndex.h"
#include "platform/SearchableItems.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {

// The application's own store of searchable items, which the desktop search provider serves over
// D-Bus (GNOME Shell and KRunner ask it; it never leaves the process otherwise). Replaced as a
// whole through the SearchableIndex calls; matching is a pure function of the items and the terms.
// Safe from any thread; completions run at once on the caller's thread.
class SearchableItemStore final : public SearchableIndex, public SearchableItems {
public:
    using Match = SearchableItems::Match;

    void deleteItems(const QStringList& domains, Completion done) override;
    void indexItems(const QList<SearchableItem>& items, Completion done) override;
    void queryTitles(TitlesCompletion done) override;

    // The items every term (case-insensitive) appears in, by title, keywords or description; items
    // matched in their titles first, each group in index order. Empty terms match nothing.
    QList<Match> search(const QStringList& terms) const override;
    // The same among `previous` identifiers only (a narrowing search), in the order of `previous`.
    QList<Match> searchWithin(const QStringList& previous, const QStringList& terms) const override;

    std::optional<SearchableItem> item(const QString& identifier) const override;
    // The description shown under a result: the content description on one line.
    static QString descriptionLine(const SearchableItem& item);
    QString resultDescription(const SearchableItem& item) const override { return descriptionLine(item); }
    QList<SearchableItem> items() const;

    // Called after every change of the items (on the thread that changed them).
    std::function<void()> changed;

private:
    static std::optional<double> relevance(const SearchableItem& item, const QStringList& foldedTerms);
    static QStringList folded(const QStringList& terms);

    mutable QMutex m_lock;
    QList<SearchableItem> m_items;
};

} // namespace larkspan
