/*
 * Splits text at ICU's character boundaries. count and prefix both build on boundaries, whose list
 * has one entry more than there are characters.
 */
#include "snippets/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace larkspan {

std::vector<qsizetype> Graphemes::boundaries(QStringView text)
{
    std::vector<qsizetype> out;
    UErrorCode status = U_ZERO_ERROR;
    // One break iterator per thread: creating one costs far more than using it.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator each UTF-16 unit counts as a character: "ab" gives 0, 1, 2.
    if (!iterator) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            out.push_back(i);
        return out;
    }
    UText* utext = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    iterator->setText(utext, status);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        out.push_back(at);
    utext_close(utext);
    if (out.empty())
        out.push_back(0);
    return out;
}

qsizetype Graphemes::count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    return qsizetype(boundaries(text).size()) - 1;
}

QString Graphemes::prefix(QStringView text, qsizetype count)
{
    const std::vector<qsizetype> at = boundaries(text);
    // For "abc" the offsets are 0, 1, 2, 3: a count of 2 cuts at offset 2, a count of 3 returns
    // the whole text.
    if (count + 1 >= qsizetype(at.size()))
        return text.toString();
    return text.first(at[count]).toString();
}

} // namespace larkspan
