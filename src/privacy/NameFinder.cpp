/*
 * Finds likely person names by asking a recogniser about the same text three times, in ever
 * different cuts, and joining the answers. names() hands over the whole text, then its sentences,
 * then its lines; an answer counts when it lies inside the text and passes plausible(). A name
 * seen in several passes comes back several times, and merged() folds these copies into one range.
 * Positions are UTF-16 units of the whole text throughout, so no pass needs its results shifted.
 */
#include "privacy/NameFinder.h"

#include "privacy/SensitiveDetector.h"
#include "privacy/SensitiveFinder.h"
#include "base/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace larkspan {

NameTagger::~NameTagger()
{
    // Another recogniser may come to live at this address.
    SensitiveFinder::forgetAnswers();
}

} // namespace larkspan

namespace larkspan::NameFinder {

namespace {

QList<TextRange> sentenceRanges(QStringView text)
{
    QList<TextRange> sentences;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator)
        return sentences;
    // The string borrows the view's units without copying them, and the iterator refers to the
    // string, so both must stay alive and unchanged until the loop ends. The narrowing to int32_t
    // fits because names() turns away longer texts first.
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    iterator->setText(alias);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        sentences.append({start, end});
    return sentences;
}

} // namespace

bool plausible(QStringView candidate)
{
    if (TextUnits::graphemeCount(candidate) < 3)
        return false;
    bool ok = true;
    TextUnits::forEachScalar(candidate, [&](char32_t scalar, qsizetype, qsizetype) {
        // The numeric value covers more than ASCII digits: other scripts' digits and characters
        // such as "½" also rule a candidate out.
        if (scalar == U'@' || scalar == U'/' || u_getNumericValue(UChar32(scalar)) != U_NO_NUMERIC_VALUE)
            ok = false;
    });
    return ok;
}

QList<TextRange> merged(QList<TextRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    QList<TextRange> kept;
    for (const TextRange& range : ranges) {
        // Touching ranges stay apart, overlapping ones grow the last: 0–5, 3–8 and 8–12 become 0–8
        // and 8–12.
        if (kept.isEmpty() || range.start >= kept.last().end)
            kept.append(range);
        else if (range.end > kept.last().end)
            kept.last().end = range.end;
    }
    return kept;
}

QList<TextRange> names(QStringView text, const NameTagger& recogniser)
{
    if (text.isEmpty() || text.size() > maximumLength)
        return {};
    QList<TextRange> candidates;
    const auto tagPass = [&](const QList<TextRange>& ranges) {
        for (const TextRange& range : ranges) {
            if (range.isEmpty())
                continue;
            for (const TextRange& name : recogniser.personalNames(text, range)) {
                // The recogniser's ranges are checked before slicing, since sliced() requires
                // positions inside the text.
                if (name.start < 0 || name.end > text.size() || name.isEmpty())
                    continue;
                if (plausible(text.sliced(name.start, name.length())))
                    candidates.append(name);
            }
        }
    };
    tagPass({TextRange{0, text.size()}});
    tagPass(sentenceRanges(text));
    tagPass(SensitiveDetector::lineRanges(text));
    return merged(candidates);
}

} // namespace larkspan::NameFinder
