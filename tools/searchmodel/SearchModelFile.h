#pragma once

// Writing search model files ("LKSMLM01"): the layout the app reads, the per-column int8
// quantisation of the layer matrices, the uint8 quantisation of the embedding tables, and synthetic
// models of random weights for tests and benchmarks.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace larkspan::searchmodel {

struct Tensor {
    QString name;
    QString dtype;
    std::vector<int64_t> shape;
    QByteArray bytes;
};

struct Header {
    int64_t layers = 0;
    int64_t hidden = 384;
    int64_t heads = 12;
    int64_t intermediate = 1536;
    int64_t maxPositions = 512;
    float layerNormEpsilon = 1e-12f;
    int64_t vocabSize = 0;
};

// The whole file: magic, header length, JSON header (with `extra` keys merged over the standard
// ones), padding to 16, then the tensors, each at a 64-byte boundary of the tensor area.
QByteArray serialise(const Header& header, const std::vector<Tensor>& tensors, const QJsonObject& extra = {});

QByteArray floatBytes(const std::vector<float>& values);

// Per output column, asymmetric: scale = (max − min) / 255 over the column (with 0 included),
// zero point = round(−128 − min / scale); q = clamp(round(w / scale) + zp).
struct ColumnQuantised {
    std::vector<int8_t> q;
    std::vector<float> scale;
    std::vector<int8_t> zeroPoint;
};
ColumnQuantised quantiseColumns(const std::vector<float>& weights, int64_t inputs, int64_t outputs);

// One scale and zero point for a whole table, unsigned 8-bit.
struct TableQuantised {
    std::vector<uint8_t> q;
    float scale = 1;
    uint8_t zeroPoint = 0;
};
TableQuantised quantiseTable(const std::vector<float>& values);

// Appends the tensors of an embedding table ("embed.<kind>.q/.scale/.zp").
void addTable(std::vector<Tensor>& tensors, const QString& kind, const std::vector<float>& values, int64_t rows,
              int64_t hidden);
// Appends the tensors of a layer matrix ("layer.<i>.<m>.q/.scale/.zp/.bias"); weights [inputs][outputs].
void addDense(std::vector<Tensor>& tensors, int64_t layer, const QString& matrix, const std::vector<float>& weights,
              int64_t inputs, int64_t outputs, const std::vector<float>& bias);
void addFloats(std::vector<Tensor>& tensors, const QString& name, const std::vector<float>& values);
void addVocabulary(std::vector<Tensor>& tensors, const QStringList& lines);

// Random weights of the encoder's form, seeded, for tests and benchmarks.
struct SyntheticOptions {
    int64_t layers = 1;
    int64_t heads = 12;
    int64_t intermediate = 64;
    int64_t maxPositions = 64;
    float layerNormEpsilon = 1e-12f;
    uint64_t seed = 1;
    QStringList vocabulary; // empty: defaultVocabulary()
};
QStringList defaultVocabulary();
std::vector<Tensor> syntheticTensors(const SyntheticOptions& options, Header* header);
QByteArray synthetic(const SyntheticOptions& options);

} // namespace larkspan::searchmodel
