// The vocabulary of the search model (the lines of its "vocab" tensor): every line gets an id no
// smaller than its own line (a repeated line keeps its last), and a text tokenised with it (here the
// same bytes) is framed by the start and end ids, within the length limit, in the id range.
#include "search/WordPieceTokenizer.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::WordPieceTokenizer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const WordPieceTokenizer tokenizer(lines);
    if (tokenizer.distinctTokenCount() > lines.size())
        std::abort();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int32_t id = tokenizer.idOf(lines[i]);
        if (id < i || id >= lines.size())
            std::abort();
    }
    for (const qsizetype limit : {qsizetype(2), qsizetype(16), qsizetype(256)}) {
        const std::vector<int32_t> ids = tokenizer.encode(text, limit);
        if (ids.size() < 2 || qsizetype(ids.size()) > limit)
            std::abort();
        if (ids.front() != tokenizer.start() || ids.back() != tokenizer.end())
            std::abort();
        for (const int32_t id : ids)
            if (id < 0 || id > tokenizer.largestId())
                std::abort();
    }
    return 0;
}
