#include "tools/TextTransformPrivacy.h"

#include "privacy/InvisibleText.h"
#include "privacy/PlaceholderMap.h"
#include "privacy/SafePaste.h"
#include "privacy/SensitiveFinder.h"

namespace larkspan::TextTransformPrivacy {

namespace {

std::function<bool()>& maskNamesSource()
{
    static std::function<bool()> source;
    return source;
}

bool maskNames()
{
    // Read each time: the settings page may have changed it.
    const std::function<bool()>& source = maskNamesSource();
    return source && source();
}

} // namespace

void setMaskNamesSource(std::function<bool()> maskNames)
{
    maskNamesSource() = std::move(maskNames);
}

bool hasPrivateDetails(const QString& text)
{
    return !SensitiveFinder::findings(text, maskNames()).isEmpty();
}

std::optional<QString> masked(const QString& text)
{
    const auto result = SafePaste::mask(text, PlaceholderMap::shared(), maskNames());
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
