#include "search/HybridSearch.h"

#include <QHash>

#include <cblas.h>

#include <algorithm>
#include <cmath>

namespace larkspan::HybridSearch {

std::optional<float> meaningScore(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min(a.size(), b.size());
    const float s = n ? cblas_sdot(int(n), a.data(), 1, b.data(), 1) : 0.0f;
    if (!std::isfinite(s))
        return std::nullopt; // never let NaN reach the sort
    return s;
}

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

    std::vector<std::pair<qsizetype, float>> scored;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem& item = items[i];
        const bool rankable =
            MeaningIndex::isPlainText(item) || (includePictures && MeaningIndex::pictureWords(item).has_value());
        if (!rankable)
            continue;
        std::optional<float> meaning;
        if (const std::vector<float>* v = snapshot.currentVector(item))
            meaning = meaningScore(queryVector, *v);
        const auto word = wordScores.constFind(item.id);
        const bool hasWord = word != wordScores.constEnd();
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
    const QList<Retriever::Hit> hits = retriever.rank(query, expansion, items, items.size());
    if (!snapshot || !snapshot->model) {
        QList<ClipItem> out;
        for (const Retriever::Hit& hit : hits) {
            if (out.size() >= limit)
                break;
            out.append(hit.item);
        }
        return out;
    }
    const std::vector<float> queryVector = snapshot->model->embed(query);
    return combine(hits, queryVector, *snapshot, items, limit, includePictures);
}

} // namespace larkspan::HybridSearch
