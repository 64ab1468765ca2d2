#pragma once

#include "base/TextUnits.h"

#include <QString>
#include <QStringView>

#include <vector>

// Grapheme helpers of the API module (which links QtCore only).
namespace larkspan::apitext {

// UTF-16 offsets of every grapheme boundary of `text`, 0 and text.size() included.
std::vector<qsizetype> graphemeBoundaries(QStringView text);
// The first `count` user-perceived characters of `text`.
QString graphemePrefix(QStringView text, qsizetype count);
// LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
using TextUnits::isLineBreak;
// `text` with every line break (a CR LF pair counts once) turned into one blank.
QString singleLine(const QString& text);

} // namespace larkspan::apitext
