#pragma once

#include "privacy/Finding.h"
#include "privacy/IcuRegex.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace larkspan {

class NameTagger;

// Finds every personal or private detail in a text — card numbers, IBANs, social security numbers,
// e-mail addresses, phone numbers, keys and passwords, one-time codes, long numbers and, on request,
// person names — as typed ranges that never overlap, so that each can be replaced. Safe from any thread.
namespace SensitiveFinder {

// All details of the text, ordered by start, no two overlapping. `names` adds the person names it
// recognises (callers pass one only when the user's "maskNames" choice is on; none: no names). The
// answers for the last 8 texts are remembered.
QList<Finding> findings(const QString& text, const NameTagger* names);

// The uncached search.
QList<Finding> scan(QStringView text, const NameTagger* names);

// Sorted by start with overlaps removed: the strongest kind claims its text first, and a weaker
// finding that overlaps a stronger one is dropped whole.
QList<Finding> resolved(QList<Finding> candidates);

// Every e-mail address in the text. The search starts only around at signs, so long runs of text
// without one cost one pass.
QList<TextRange> emailRanges(QStringView text);

// Phone numbers, searched window by window (4000 UTF-16 units at most, cut after white space) in the
// windows that hold at least 7 ASCII digits.
QList<TextRange> phoneRanges(QStringView text);

// The region whose numbering plan phone numbers are read in: the territory of the user's locale, or
// "ZZ" (international numbers only) when it has none the phone library knows.
QString phoneRegion();

// Drops the remembered answers (used when a name recogniser goes).
void forgetAnswers();

} // namespace SensitiveFinder

} // namespace larkspan
