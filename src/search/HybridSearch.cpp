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

    // Every stored vector scored in one pass over the packed rows. Only the rows that can place an
    // entry (a meaning score of at least 0.3, or a word hit) are then matched with the entries and
    // checked for being current, so the entries are not looked up one by one in the vectors.
    std::vector<float> query(size_t(MeaningVectors::kDimensions), 0.0f);
    std::copy_n(queryVector.begin(), std::min(queryVector.size(), query.size()), query.begin());
    const MeaningVectors& vectors = snapshot.vectors;
    const std::vector<float> rowScores = vectors.scores(query.data());
    QHash<QUuid, qsizetype> candidates; // id → row
    for (qsizetype row = 0; row < qsizetype(rowScores.size()); ++row)
        if (rowScores[size_t(row)] >= 0.3f)
            candidates.insert(vectors.id(row), row);
    for (auto it = wordScores.constBegin(); it != wordScores.constEnd(); ++it)
        if (const qsizetype row = vectors.rowOf(it.key()); row >= 0)
            candidates.insert(it.key(), row);

    // A bit per candidate id, tested before the hash lookups: most entries are no candidate.
    constexpr quint32 kFilterBits = 1u << 14;
    std::vector<quint64> filter(kFilterBits / 64, 0);
    auto filterBit = [](const QUuid& id) { return (id.data1 ^ (quint32(id.data2) << 7) ^ id.data3) % kFilterBits; };
    for (auto it = candidates.constBegin(); it != candidates.constEnd(); ++it)
        filter[filterBit(it.key()) / 64] |= quint64(1) << (filterBit(it.key()) % 64);
    for (auto it = wordScores.constBegin(); it != wordScores.constEnd(); ++it)
        filter[filterBit(it.key()) / 64] |= quint64(1) << (filterBit(it.key()) % 64);

    std::vector<std::pair<qsizetype, float>> scored;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem& item = items[i];
        const quint32 bit = filterBit(item.id);
        if (!(filter[bit / 64] & (quint64(1) << (bit % 64))))
            continue;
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
        if (candidate != candidates.constEnd() && snapshot.isCurrent(item, *candidate)
            && std::isfinite(rowScores[size_t(*candidate)]))
            meaning = rowScores[size_t(*candidate)];
        if (hasWord && meaning) {
            scored.emplace_back(i, *meaning + 0.1f * word.value());
        } else if (hasWord) {
            scored.emplace_back(i, 0.5f * word.value());
        } else if (meaning && *meaning >= 0.3f) {
            scored.emplace_back(i, *meaning);
        }
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<ClipItem> out;
    for (const auto& [i, score] : scored) {
        if (out.size() >= limit)
            break;
        out.append(items[i]);
    }
    return out;
}

QList<ClipItem> rank(const Retriever& retriever, const QString& query, const QStringList& expansion,
                     const QList<ClipItem>& items, qsizetype limit, const std::optional<MeaningSnapshot>& snapshot,
                     bool includePictures)
{
    if (!snapshot || !snapshot->model) {
        // Word ranking alone: its best `limit` hits are the answer.
        QList<ClipItem> out;
        for (const Retriever::Hit& hit : retriever.rank(query, expansion, items, limit))
            out.append(hit.item);
        return out;
    }
    const QList<Retriever::Hit> hits = retriever.rank(query, expansion, items, items.size());
    const std::vector<float> queryVector = snapshot->model->embed(query);
    return combine(hits, queryVector, *snapshot, items, limit, includePictures);
}

} // namespace larkspan::HybridSearch
