#pragma once

#include "platform/WordEmbedding.h"

#include <QHash>
#include <QStringList>

namespace larkspan::test {

// A word embedding over a fixed table of neighbours; records every word asked for.
class FakeWordEmbedding final : public WordEmbedding {
public:
    QHash<QString, QList<Neighbour>> table;
    QStringList asked;

    QList<Neighbour> neighbours(const QString& word, int count) override
    {
        asked << word;
        return table.value(word).mid(0, count);
    }
};

} // namespace larkspan::test
