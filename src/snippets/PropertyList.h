#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace larkspan::PropertyList {

// Reads a property list in any of its three forms: binary and XML (through libplist) and the
// old OpenStep text form. Dictionaries become QVariantMap, arrays QVariantList, strings QString,
// data QByteArray, numbers, booleans and dates their QVariant types. nullopt when the bytes are
// no property list or nest deeper than maxDepth.
std::optional<QVariant> read(const QByteArray& bytes);

// The OpenStep text form alone: { key = value; }, ( a, b ), "quoted" and bare strings, <hex data>.
std::optional<QVariant> readOpenStep(const QByteArray& bytes);

constexpr int maxDepth = 64;

} // namespace larkspan::PropertyList
