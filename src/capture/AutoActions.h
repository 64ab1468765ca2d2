#pragma once

#include <QString>

namespace larkspan {

class AppSettings;

// The clean-up applied to a copied text as the settings ask: trimming, removing tracking
// parameters from a single link, removing invisible characters, in that order.
namespace AutoActions {
QString apply(const QString& text, const AppSettings& settings);
} // namespace AutoActions

} // namespace larkspan
