#pragma once

#include <QString>

#include <optional>

namespace larkspan::Calculator {

// The result of a copied calculation such as "1,250 × 12 + 15%", or nothing when the text is not a
// calculation (plain numbers, dates, phone numbers, leftovers, division by zero ...).
std::optional<QString> evaluate(const QString& text);

// Display form of a number: whole numbers below 1e15 in full, everything else with at most ten
// significant digits and no trailing zeros. Zero is never printed with a minus sign.
QString format(double value);

} // namespace larkspan::Calculator
