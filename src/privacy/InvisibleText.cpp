/*
 * Removes or counts unseen characters, one scalar at a time; both walks use the same test, so
 * count equals the removed figure of strip.
 */
#include "privacy/InvisibleText.h"

#include "base/TextUnits.h"

namespace larkspan::InvisibleText {

bool isInvisible(char32_t s)
{
    return s == 0x00AD || s == 0x180E || s == 0x200B || (s >= 0x202A && s <= 0x202E) || s == 0x2060
           || (s >= 0x2066 && s <= 0x2069) || s == 0xFEFF || (s >= 0xE0000 && s <= 0xE007F);
}

Stripped strip(QStringView text)
{
    Stripped result;
    result.text.reserve(text.size());
    // "a", U+200B, "b" gives "ab" with removed 1. A tag character fills two UTF-16 units but
    // counts once.
    TextUnits::forEachScalar(text, [&](char32_t scalar, qsizetype offset, qsizetype length) {
        if (isInvisible(scalar))
            ++result.removed;
        else
            result.text.append(text.sliced(offset, length));
    });
    return result;
}

int count(QStringView text)
{
    int found = 0;
    TextUnits::forEachScalar(text, [&](char32_t scalar, qsizetype, qsizetype) {
        if (isInvisible(scalar))
            ++found;
    });
    return found;
}

} // namespace larkspan::InvisibleText
