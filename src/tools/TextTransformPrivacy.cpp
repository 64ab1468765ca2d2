#include "tools/TextTransformPrivacy.h"

#include "privacy/InvisibleText.h"
#include "privacy/PlaceholderMap.h"
#include "privacy/SafePaste.h"
#include "privacy/SensitiveFinder.h"

namespace larkspan::TextTransformPrivacy {

bool hasPrivateDetails(const QString& text, bool maskNames)
{
    return !SensitiveFinder::findings(text, maskNames).isEmpty();
}

std::optional<QString> masked(const QString& text, PlaceholderMap& placeholders, bool maskNames)
{
    const auto result = SafePaste::mask(text, placeholders, maskNames);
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
