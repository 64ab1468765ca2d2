// The search model file: the reader opens it from a path, so each input is written to one
// temporary file first. A file that opens has a consistent vocabulary, and the vector of a text is
// 384 finite values; anything else is refused with an error, never read outside the file.
#include "base/Error.h"
#include "search/EmbeddingModel.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::EmbeddingModel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("model.lminilm"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    try {
        EmbeddingModel model(path);
        if (model.table().hidden != 384 || model.table().vocabSize != model.tokenizer().distinctTokenCount())
            std::abort();
        const std::vector<float> vector = model.embed(QStringLiteral("Copy the invoice number, then paste it"));
        if (vector.size() != 384)
            std::abort();
        for (const float v : vector)
            if (!std::isfinite(v))
                std::abort();
        model.unload();
        if (model.embed(QStringLiteral("Copy the invoice number, then paste it")) != vector)
            std::abort();
    } catch (const larkspan::Error&) {
    }
    return 0;
}
