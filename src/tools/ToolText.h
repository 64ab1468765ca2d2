#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "base/TextUnits.h"
#include "privacy/IcuRegex.h"

#include <optional>

namespace larkspan::ToolText {

// LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
using TextUnits::isLineBreak;
// Unicode White_Space (blanks, tabs and line breaks).
bool isWhiteSpace(char32_t scalar);
bool isLetter(char32_t scalar); // general category L*
bool isNumber(char32_t scalar); // general category N*
bool isMark(char32_t scalar);   // general category M*

// The first scalar of `text` (U+FFFD for an unpaired surrogate, 0 for empty text).
char32_t firstScalar(QStringView text);

// `text` without white space and line breaks at either end.
QString trimmed(QStringView text);
// `text` without blanks (space separators and tab, not line breaks) at either end.
QString trimmedBlanks(QStringView text);

// True when some scalar of `text` satisfies isWhiteSpace.
bool containsWhiteSpace(QStringView text);
bool containsLineBreak(QStringView text);

// User-perceived characters.
QStringList graphemes(QStringView text);

// Pieces between line-break characters, empty pieces included; a carriage return directly followed
// by a line feed counts as one break.
QStringList lines(QStringView text);
// Pieces between line-break characters with the empty ones dropped.
QStringList nonEmptyLines(QStringView text);

// Unicode default case mappings (no locale).
QString upper(QStringView text);
QString lower(QStringView text);
// Canonical composition, for comparing texts under canonical equivalence.
QString nfc(QStringView text);
// Diacritics removed (canonical decomposition without nonspacing marks, recomposed).
QString withoutDiacritics(QStringView text);

// Every match of `regex` replaced by `replacement` taken literally; `text` unchanged when the
// expression did not compile.
QString replaceAll(const std::optional<IcuRegex>& regex, QStringView text, QStringView replacement);
// Whether `regex` compiled and matches somewhere in `text`.
bool matches(const std::optional<IcuRegex>& regex, QStringView text);

} // namespace larkspan::ToolText

namespace larkspan::ToolText {
// A date and time in the user's locale and time zone: medium date style, and medium (with seconds)
// or short time style.
QString localDateTime(const QDateTime& date, bool withSeconds);
} // namespace larkspan::ToolText
