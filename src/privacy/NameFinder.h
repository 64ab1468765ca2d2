#pragma once

#include "privacy/Finding.h"

#include <QList>
#include <QStringView>

#include <memory>

namespace larkspan {

// A recogniser of person names in running text. This desktop has no system-wide one, so by default
// there is none and no names are found; a recogniser can be installed with NameFinder::setTagger.
class NameTagger {
public:
    virtual ~NameTagger() = default;
    // The ranges (positions in the whole text) of person names within `range` of `text`, judged from
    // the words inside `range` only.
    virtual QList<TextRange> personalNames(QStringView text, TextRange range) const = 0;
};

namespace NameFinder {

// Texts longer than this (UTF-16 units) get no names.
inline constexpr qsizetype maximumLength = 60000;

// The installed recogniser; null (the default) finds nothing. Setting one forgets the finder's
// remembered answers. Any thread may call these.
void setTagger(std::shared_ptr<const NameTagger> tagger);
std::shared_ptr<const NameTagger> tagger();

// The ranges of likely person names, sorted and merged: the text is tagged whole, sentence by sentence
// and line by line, since a recogniser may only see a name in a shorter context.
QList<TextRange> names(QStringView text);

// At least 3 characters, none of them a number, an at sign or a slash.
bool plausible(QStringView candidate);

// Sorted by start, overlapping ranges joined.
QList<TextRange> merged(QList<TextRange> ranges);

} // namespace NameFinder

} // namespace larkspan
