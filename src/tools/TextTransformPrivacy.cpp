/*
 * Thin adapters between the text tools and the privacy code: each call forwards its text and keeps
 * only the part of the answer a tool needs, such as a yes or no, the new text or a count.
 */
#include "tools/TextTransformPrivacy.h"

#include "privacy/InvisibleText.h"
#include "privacy/PlaceholderMap.h"
#include "privacy/SafePaste.h"
#include "privacy/SensitiveFinder.h"

namespace larkspan::TextTransformPrivacy {

bool hasPrivateDetails(const QString& text, const NameTagger* names)
{
    return !SensitiveFinder::findings(text, names).isEmpty();
}

std::optional<QString> masked(const QString& text, PlaceholderMap& placeholders, const NameTagger* names)
{
    const auto result = SafePaste::mask(text, placeholders, names);
    if (!result)
        return std::nullopt;
    return result->text;
}

qsizetype invisibleCount(const QString& text)
{
    return InvisibleText::count(text);
}

QString withoutInvisible(const QString& text)
{
    return InvisibleText::strip(text).text;
}

} // namespace larkspan::TextTransformPrivacy
