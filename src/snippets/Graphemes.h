#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace larkspan::Graphemes {

// User-perceived characters (extended grapheme clusters) as ICU's character break rules find them.

// The UTF-16 offsets where each character begins, followed by the text's length.
std::vector<qsizetype> boundaries(QStringView text);
qsizetype count(QStringView text);
// The first `count` characters (all of the text when it has fewer).
QString prefix(QStringView text, qsizetype count);

} // namespace larkspan::Graphemes
