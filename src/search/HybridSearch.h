#pragma once

#include "search/MeaningIndex.h"
#include "search/Retriever.h"
#include "store/ClipItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

// Orders history entries for a typed query by mixing word ranking with meaning scores from a
// snapshot of the meaning index. Stateless; runs on any thread.
namespace HybridSearch {

// Best first, at most `limit` long, word ranking by `retriever`. Without a snapshot: word
// ranking's first `limit` hits.
QList<ClipItem> rank(const Retriever& retriever, const QString& query, const QStringList& expansion,
                     const QList<ClipItem>& items, qsizetype limit, const std::optional<MeaningSnapshot>& snapshot,
                     bool includePictures);
// The same for a list that nothing changes while it is shared (see Retriever::rank).
QList<ClipItem> rank(const Retriever& retriever, const QString& query, const QStringList& expansion,
                     const std::shared_ptr<const QList<ClipItem>>& items, qsizetype limit,
                     const std::optional<MeaningSnapshot>& snapshot, bool includePictures);

// The mixing step on its own: `hits` are word ranking's hits (best first) for `items`, and
// `queryVector` the query's meaning vector.
QList<ClipItem> combine(const QList<Retriever::Hit>& hits, const std::vector<float>& queryVector,
                        const MeaningSnapshot& snapshot, const QList<ClipItem>& items, qsizetype limit,
                        bool includePictures);

} // namespace HybridSearch

} // namespace larkspan
