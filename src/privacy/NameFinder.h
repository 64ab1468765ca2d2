#pragma once

#include "privacy/Finding.h"

#include <QList>
#include <QStringView>

namespace larkspan {

// A recogniser of person names in running text. This desktop has no system-wide one, so the
// application has none and no names are found; whoever has one hands it to the finders. Its
// answers may be remembered under its address: a recogniser that goes forgets them.
class NameTagger {
public:
    virtual ~NameTagger();
    // The ranges (positions in the whole text) of person names within `range` of `text`, judged from
    // the words inside `range` only.
    virtual QList<TextRange> personalNames(QStringView text, TextRange range) const = 0;
};

namespace NameFinder {

// Texts longer than this (UTF-16 units) get no names.
inline constexpr qsizetype maximumLength = 60000;

// The ranges of likely person names `tagger` sees, sorted and merged: the text is tagged whole,
// sentence by sentence and line by line, since a recogniser may only see a name in a shorter
// context. Any thread may call it.
QList<TextRange> names(QStringView text, const NameTagger& tagger);

// At least 3 characters, none of them a number, an at sign or a slash.
bool plausible(QStringView candidate);

// Sorted by start, overlapping ranges joined.
QList<TextRange> merged(QList<TextRange> ranges);

} // namespace NameFinder

} // namespace larkspan
