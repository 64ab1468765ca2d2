/*
 * Looks up the destination application's stored rule by bundle ID and applies it to the entry's
 * text, or switches the masking rule on and off. Each call reads the rules afresh from the
 * settings, and a change is made on a copy that is then written back whole. An empty result from
 * the lookup means the entry goes out unchanged.
 */
#include "pasting/PasteRules.h"

#include "settings/AppPasteRule.h"
#include "settings/AppSettings.h"
#include "store/ClipItem.h"
#include "tools/TextTransform.h"

namespace larkspan::PasteRules {

std::optional<QString> pasteText(const AppSettings& settings, const ClipItem& item,
                                 const std::optional<QString>& bundleID, const TextTransformContext& context)
{
    if (!bundleID)
        return std::nullopt;
    const QMap<QString, AppPasteRule> rules = settings.appRules();
    const auto rule = rules.constFind(*bundleID);
    if (rule == rules.constEnd())
        return std::nullopt;
    // The rule stores its transform by title, so a title that matches no transform counts as
    // having no rule.
    const auto transform = TextTransform::fromTitle(rule->transform);
    if (!transform)
        return std::nullopt;
    switch (item.kind()) {
    case ClipKind::link:
    case ClipKind::email:
    case ClipKind::code:
    case ClipKind::text: break;
    case ClipKind::secret:
        // A secret is altered only by masking; under any other transform it gets no rule text.
        if (transform->value() != TextTransform::maskPrivate)
            return std::nullopt;
        break;
    case ClipKind::image:
    case ClipKind::file: return std::nullopt;
    }
    return transform->apply(item.text, context);
}

bool usesSafePaste(const AppSettings& settings, const std::optional<QString>& bundleID)
{
    if (!bundleID)
        return false;
    const QMap<QString, AppPasteRule> rules = settings.appRules();
    const auto it = rules.constFind(*bundleID);
    return it != rules.constEnd() && it->transform == AppPasteRule::maskPrivateTransform();
}

void setSafePaste(AppSettings& settings, bool on, const QString& bundleID, const QString& name)
{
    if (on) {
        auto rules = settings.appRules();
        rules.insert(bundleID, AppPasteRule{name, AppPasteRule::maskPrivateTransform()});
        settings.setAppRules(rules);
        // Turning masking on overrides an earlier refusal, so the application leaves the declined
        // list too.
        auto declined = settings.safePasteDeclined();
        declined.removeAll(bundleID);
        settings.setSafePasteDeclined(declined);
        return;
    }
    // Without this check, switching masking off would also delete a rule that uses a different
    // transform.
    if (!usesSafePaste(settings, bundleID))
        return;
    auto rules = settings.appRules();
    rules.remove(bundleID);
    settings.setAppRules(rules);
}

} // namespace larkspan::PasteRules
