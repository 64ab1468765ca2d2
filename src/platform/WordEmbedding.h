#pragma once

#include <QList>
#include <QString>

namespace larkspan {

// An English word-vector set that answers nearest-neighbour queries by cosine distance. Used by
// search to widen a query with near synonyms. Calls are made under the caller's lock.
class WordEmbedding {
public:
    struct Neighbour {
        QString text;
        double distance = 0;
        bool operator==(const Neighbour&) const = default;
    };

    virtual ~WordEmbedding() = default;

    // At most `count` neighbours of `word`, nearest first; empty when the word is not in the set.
    virtual QList<Neighbour> neighbours(const QString& word, int count) = 0;
};

} // namespace larkspan
