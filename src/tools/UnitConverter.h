#pragma once

#include <QString>

#include <optional>

namespace larkspan::UnitConverter {

// "5 km" -> "5 km = 3.11 mi": one number followed by a known unit, converted to its metric or US
// counterpart. Nothing for any other text.
std::optional<QString> convert(const QString& text);

} // namespace larkspan::UnitConverter
