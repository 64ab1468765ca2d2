#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace larkspan {

class WordEmbedding;

// Related words: widens a query with English words of similar meaning from a word embedding.
namespace SmartSearch {

// Neighbours (at most `neighbours` per word of 4 or more letters, distance below `maxDistance`, single
// words only) of the query's words, sorted by Unicode scalar values, without duplicates. Empty when
// no embedding is available. Callers take turns on one process-wide lock.
QStringList relatedTerms(const QString& query, int neighbours, double maxDistance);

// The same over a given embedding (nullptr gives an empty list).
QStringList relatedTerms(const QString& query, int neighbours, double maxDistance, WordEmbedding* embedding);

// The process-wide embedding, made once on first use by the installed factory; none by default,
// since no English word embedding ships with the application.
WordEmbedding* embedding();

// Installs the factory the first use of embedding() calls; without effect once it was used.
void setEmbeddingFactory(std::function<std::unique_ptr<WordEmbedding>()> factory);

// The words of a text as related-word lookup splits them: lower-cased maximal runs of letters.
QStringList letterWords(const QString& text);

} // namespace SmartSearch
} // namespace larkspan
