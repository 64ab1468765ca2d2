#include "search/HybridSearch.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace larkspan::HybridSearch {

QList<ClipItem> combine(const QList<Retriever::Hit>& hits, const std::vector<float>& queryVector,
                        const MeaningSnapshot& snapshot, const QList<ClipItem>& items, qsizetype limit,
                        bool includePictures)
{
    if (limit <= 0 || items.isEmpty())
        return {};
    QHash<QUuid, float> wordScores;
    wordScores.reserve(hits.size());
    const float best = hits.isEmpty() ? 0.0f : float(hits.front().score);
    for (const Retriever::Hit& hit : hits)
        wordScores.insert(hit.item.id, best > 0 ? float(hit.score) / best : 0.0f);

    // Every stored vector scored in one pass over the packed rows, keeping only the rows that can
    // place an entry (a meaning score of at least 0.3); a word hit's row is scored on its own. Only
    // these candidates are then matched with the entries and checked for being current, so the
    // entries are not looked up one by one in the vectors.
    constexpr float kMeaningFloor = 0.3f;
    std::vector<float> query(size_t(MeaningVectors::kDimensions), 0.0f);
    std::copy_n(queryVector.begin(), std::min(queryVector.size(), query.size()), query.begin());
    const MeaningVectors& vectors = snapshot.vectors;

    // Each entry's id reduced to a bit number of a small filter. The entries are large and cold,
    // so this is done alongside the pass over the vectors, where their cache misses overlap the
    // pass's own reading; afterwards only this compact list is read.
    constexpr quint32 kFilterBits = 1u << 14;
    auto filterBit = [](const QUuid& id) {
        return quint16((id.data1 ^ (quint32(id.data2) << 7) ^ id.data3) % kFilterBits);
    };
    const qsizetype itemCount = items.size();
    const ClipItem* const data = items.constData();
    std::vector<quint16> itemBits(static_cast<size_t>(itemCount));
    qsizetype bitsDone = 0;
    auto reduceIds = [&](qsizetype until) {
        for (; bitsDone < until; ++bitsDone)
            itemBits[size_t(bitsDone)] = filterBit(data[bitsDone].id);
    };
    const qsizetype rows = vectors.size();
    QHash<QUuid, MeaningVectors::ScoredRow> candidates; // by id
    const auto alongside = [&](qsizetype scored) { reduceIds(itemCount * scored / rows); };
    for (const MeaningVectors::ScoredRow& scored : vectors.rowsScoringAtLeast(query.data(), kMeaningFloor, alongside))
        candidates.insert(vectors.id(scored.row), scored);
    reduceIds(itemCount);
    for (auto it = wordScores.constBegin(); it != wordScores.constEnd(); ++it)
        if (const qsizetype row = vectors.rowOf(it.key()); row >= 0 && !candidates.contains(it.key()))
            candidates.insert(it.key(), {row, MeaningVectors::dot(query.data(), vectors.vector(row))});

    // A bit per candidate id, tested before the hash lookups: most entries are no candidate.
    std::vector<quint64> filter(kFilterBits / 64, 0);
    for (auto it = candidates.constBegin(); it != candidates.constEnd(); ++it)
        filter[filterBit(it.key()) / 64] |= quint64(1) << (filterBit(it.key()) % 64);
    for (auto it = wordScores.constBegin(); it != wordScores.constEnd(); ++it)
        filter[filterBit(it.key()) / 64] |= quint64(1) << (filterBit(it.key()) % 64);

    std::vector<std::pair<qsizetype, float>> scored;
    for (qsizetype i = 0; i < itemCount; ++i) {
        const quint16 bit = itemBits[size_t(i)];
        if (!(filter[bit / 64] & (quint64(1) << (bit % 64))))
            continue;
        const ClipItem& item = data[i];
        const auto candidate = candidates.constFind(item.id);
        const auto word = wordScores.constFind(item.id);
        const bool hasWord = word != wordScores.constEnd();
        if (candidate == candidates.constEnd() && !hasWord)
            continue;
        const bool rankable =
            MeaningIndex::isPlainText(item) || (includePictures && MeaningIndex::pictureWords(item).has_value());
        if (!rankable)
            continue;
        std::optional<float> meaning;
        if (candidate != candidates.constEnd() && std::isfinite(candidate->score)
            && snapshot.isCurrent(item, candidate->row))
            meaning = candidate->score;
        if (hasWord && meaning) {
            scored.emplace_back(i, *meaning + 0.1f * word.value());
        } else if (hasWord) {
            scored.emplace_back(i, 0.5f * word.value());
        } else if (meaning && *meaning >= kMeaningFloor) {
            scored.emplace_back(i, *meaning);
        }
    }
    // Best first; equal scores keep the order of `items`. Only the first `limit` are put in order.
    const auto better = [](const auto& a, const auto& b) {
        return a.second > b.second || (a.second == b.second && a.first < b.first);
    };
    const auto kept = scored.begin() + std::min(qsizetype(scored.size()), limit);
    std::partial_sort(scored.begin(), kept, scored.end(), better);
    QList<ClipItem> out;
    out.reserve(kept - scored.begin());
    for (auto it = scored.begin(); it != kept; ++it)
        out.append(items[it->first]);
    return out;
}

namespace {
// `ranked(limit)`: word ranking's best `limit` hits for `items`.
template <typename Ranked>
QList<ClipItem> rankWith(Ranked&& ranked, const QString& query, const QList<ClipItem>& items, qsizetype limit,
                         const std::optional<MeaningSnapshot>& snapshot, bool includePictures)
{
    if (!snapshot || !snapshot->model) {
        // Word ranking alone: its best `limit` hits are the answer.
        QList<ClipItem> out;
        for (const Retriever::Hit& hit : ranked(limit))
            out.append(hit.item);
        return out;
    }
    const QList<Retriever::Hit> hits = ranked(items.size());
    const std::vector<float> queryVector = snapshot->model->embed(query);
    return combine(hits, queryVector, *snapshot, items, limit, includePictures);
}
} // namespace

QList<ClipItem> rank(const Retriever& retriever, const QString& query, const QStringList& expansion,
                     const QList<ClipItem>& items, qsizetype limit, const std::optional<MeaningSnapshot>& snapshot,
                     bool includePictures)
{
    return rankWith([&](qsizetype n) { return retriever.rank(query, expansion, items, n); }, query, items, limit,
                    snapshot, includePictures);
}

QList<ClipItem> rank(const Retriever& retriever, const QString& query, const QStringList& expansion,
                     const std::shared_ptr<const QList<ClipItem>>& items, qsizetype limit,
                     const std::optional<MeaningSnapshot>& snapshot, bool includePictures)
{
    if (!items)
        return {};
    return rankWith([&](qsizetype n) { return retriever.rank(query, expansion, items, n); }, query, *items, limit,
                    snapshot, includePictures);
}

} // namespace larkspan::HybridSearch
