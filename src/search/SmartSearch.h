#pragma once

#include <QString>
#include <QStringList>

namespace larkspan {

class WordEmbedding;

// Related words: widens a query with English words of similar meaning from a word embedding.
namespace SmartSearch {

// Neighbours in `embedding` (at most `neighbours` per word of 4 or more letters, distance below
// `maxDistance`, single words only) of the query's words, sorted by Unicode scalar values, without
// duplicates. Empty without an embedding (none ships with the application: the platform may offer
// one). Any thread; callers take turns on one process-wide lock, as the embedding is asked under
// its caller's lock.
QStringList relatedTerms(const QString& query, int neighbours, double maxDistance, WordEmbedding* embedding);

// The words of a text as related-word lookup splits them: lower-cased maximal runs of letters.
QStringList letterWords(const QString& text);

} // namespace SmartSearch
} // namespace larkspan
