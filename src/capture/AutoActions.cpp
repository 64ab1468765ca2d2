#include "capture/AutoActions.h"

#include "privacy/InvisibleText.h"
#include "settings/AppSettings.h"
#include "tools/TextTransform.h"

namespace larkspan {

QString AutoActions::apply(const QString& text, const AppSettings& settings)
{
    QString out = text;
    if (settings.trimOnCopy())
        out = out.trimmed();
    if (settings.stripTrackingOnCopy()) {
        if (auto link = TextTransform::strippedLink(out); link && *link != out)
            out = *link;
    }
    if (settings.stripInvisibleOnCopy() && InvisibleText::count(out) > 0)
        out = InvisibleText::strip(out).text;
    return out;
}

} // namespace larkspan
