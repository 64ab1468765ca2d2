#pragma once

#include "search/EncoderKernels.h"
#include "search/WordPieceTokenizer.h"
#include "base/Error.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace larkspan {

// The on-device text-embedding model: reads a search model file ("LKSMLM01") and turns a text into a
// unit vector of 384 floats whose dot product with another is their cosine similarity.
// The file is read into memory when it opens (never mapped, so that replacing it on disk cannot pull
// pages from under a running encoder); the layer matrices are expanded to floats on the first
// vector request and can be released again (`unload`). Every vector computation holds `lock`.
class EmbeddingModel {
public:
    static constexpr const char* kMagic = "LKSMLM01";
    // Larger files are refused as damaged (the shipped model is about 25 MB).
    static constexpr qint64 kMaxFileSize = qint64(1) << 30;

    struct Table {
        struct Entry {
            QString name;
            QString dtype;
            std::vector<int64_t> shape;
            int64_t offset = 0;
            int64_t length = 0;
            bool operator==(const Entry&) const = default;
        };
        int64_t layers = 0;
        int64_t hidden = 0;
        int64_t heads = 0;
        int64_t intermediate = 0;
        int64_t maxPositions = 0;
        float layerNormEpsilon = 0;
        int64_t vocabSize = 0;
        std::vector<Entry> tensors;
        bool operator==(const Table&) const = default;

        // Decodes the JSON header; throws DecodingError on a missing key or a value of the wrong type.
        static Table fromJson(const QByteArray& json);
    };

    struct Dense {
        // inputs × outputs, row-major [input][output]; expanded only where the vector kernels, which
        // read the quantised form below, are not available.
        std::vector<float> weights;
        std::vector<float> bias;
        int64_t inputs = 0;
        int64_t outputs = 0;
        // The quantised form in the file's bytes, used for short inputs.
        const int8_t* q = nullptr;
        std::vector<uint16_t> packed;     // q − zp panel by panel in half precision, for the vector kernels
                                          // where the tile units do not run
        EncoderKernels::TileVector tiles; // q − zp for the tile kernels, where they run
        std::vector<float> scale;
        std::vector<int32_t> zeroPoint; // per column
    };

    using Norm = std::pair<std::vector<float>, std::vector<float>>; // (weight, bias)

    struct Layer {
        Dense q, k, v, o, up, down;
        Dense qkv; // q, k and v side by side for the tile units (tiles, scale and bias only), where they run
        Norm ln1, ln2;
    };

    class LoadError : public Error {
    public:
        using Error::Error;
    };
    // The JSON header could not be decoded.
    class DecodingError : public Error {
    public:
        using Error::Error;
    };

    // Opens and checks the file; throws Error (unreadable), LoadError or DecodingError.
    explicit EmbeddingModel(const QString& path);
    ~EmbeddingModel();
    EmbeddingModel(const EmbeddingModel&) = delete;
    EmbeddingModel& operator=(const EmbeddingModel&) = delete;

    // The unit vector of `text` (hidden values). Safe from any thread.
    std::vector<float> embed(QStringView text);
    // Vectors of several texts in one pass (equal to embedding each on its own, within rounding);
    // `threads` > 1 shares the work with that many threads of a low-priority pool.
    std::vector<std::vector<float>> embedBatch(const QStringList& texts, int threads = 1);
    // The vector of already tokenised ids (each below the word table's rows, at most the position
    // rows long); used by checks against other implementations.
    std::vector<float> embedIds(const std::vector<int32_t>& ids);
    // Several id sequences in one pass; empty when any sequence is refused as above.
    std::vector<std::vector<float>> embedIdsBatch(const std::vector<std::vector<int32_t>>& sequences, int threads = 1);

    // Releases the expanded layer weights under the lock; the next vector loads them again.
    void unload();
    bool isLoaded();

    const Table& table() const { return m_table; }
    const WordPieceTokenizer& tokenizer() const { return m_tokenizer; }
    // min(maxPositions, 256): the token limit of one text.
    qsizetype tokenLimit() const;

    static const QString& notAModelMessage();
    static const QString& damagedMessage();
    static const QString& mismatchMessage();

private:
    struct Work;
    struct Sequence {
        const int32_t* ids;
        int64_t count;
    };

    std::pair<const uchar*, int64_t> bytes(const QString& name) const;
    std::vector<float> floats(const QString& name) const;
    Dense dense(int64_t layer, const char* matrix) const;
    static Dense joinedTiles(std::initializer_list<const Dense*> parts);
    void loadIfNeeded();
    void validate() const;
    void checkMagnitudes() const;
    void apply(const Dense& dense, const float* x, int64_t rows, float* y, Work& work) const;
    void encode(const std::vector<Sequence>& sequences, std::vector<std::vector<float>>& out, int threads = 1);
    void encodeInChunks(const std::vector<Sequence>& sequences, std::vector<std::vector<float>>& out, int threads);

    std::mutex lock;
    QByteArray m_bytes; // the whole file
    const uchar* m_data = nullptr;
    int64_t m_size = 0;
    int64_t m_base = 0;
    Table m_table;
    QHash<QString, Table::Entry> m_entries;
    WordPieceTokenizer m_tokenizer;
    std::vector<Layer> m_layers;
    Norm m_embedLN;
    bool m_loaded = false;
    std::shared_ptr<Work> m_work; // the encoder's buffers, kept between texts
};

} // namespace larkspan
