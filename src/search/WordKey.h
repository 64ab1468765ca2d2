#pragma once

#include <QString>

namespace larkspan {

// A word as search compares it: lower-cased (Unicode default mapping) and stripped of punctuation
// characters (general category P) at both ends.
QString wordKey(const QString& word);

} // namespace larkspan
