#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace larkspan::PropertyList {

// Why bytes gave no value.
enum class Problem {
    none,
    notAPropertyList, // damaged, or no property list at all
    tooDeep,          // lists or dictionaries nested deeper than maxDepth
    tooLarge,         // more than maxNodes values, counting every use of a shared one
};

// Reads a property list in any of its three forms: binary ("bplist00"), XML and the old OpenStep
// text form, each with a reader of our own that walks the bytes without recursing past maxDepth
// and stops past maxNodes values. A binary list may use one object in many places, which can make
// a small file stand for billions of values; every use counts, and a list that refers to itself
// is damaged. Dictionaries become QVariantMap, arrays and sets QVariantList, strings QString,
// data QByteArray, integers quint64 (their bits, for negative ones), reals double, booleans bool,
// dates QDateTime (UTC), anything else an invalid QVariant. nullopt when the bytes are no
// property list or pass a bound; `problem` (when given) says which. Any thread.
std::optional<QVariant> read(const QByteArray& bytes, Problem* problem = nullptr);

// The OpenStep text form alone: { key = value; }, ( a, b ), "quoted" and bare strings, <hex data>.
std::optional<QVariant> readOpenStep(const QByteArray& bytes, Problem* problem = nullptr);

constexpr int maxDepth = 64;
constexpr qsizetype maxNodes = 100'000;

} // namespace larkspan::PropertyList
