/*
 * Converts copy rules between their in-memory form, their stored JSON and the words shown to the
 * user. Two name tables pair kinds and actions with raw texts, and both directions of the
 * conversion go through them, so toJson() and fromJson() agree on the spelling. Reading relies on
 * small helpers that throw ClipRule::DecodingError at the first bad key, so a caller gets a
 * complete rule or none. The titles, labels and summary() are for display, and nothing here reads
 * them back.
 */
#include "settings/ClipRule.h"

#include "base/EnumNames.h"

#include <QJsonValue>

namespace larkspan {

namespace {

// Does not return, so callers can use a value right after their check without an else branch. A
// rule without a name gives: The copy rule could not be read: "name" is missing.
[[noreturn]] void failRule(const QString& what)
{
    throw ClipRule::DecodingError(QStringLiteral("The copy rule could not be read: %1.").arg(what));
}

QJsonValue required(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key reads as undefined in QJsonObject; an explicit null is treated the same way.
    if (value.isUndefined() || value.isNull())
        failRule(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return value;
}

QString requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        failRule(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return value.toString();
}

bool requiredBool(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isBool())
        failRule(QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(key)));
    return value.toBool();
}

// Absent and null both mean "not set", but a value of another type still throws: a number under
// "sourceAppName" rejects the rule instead of dropping the field.
std::optional<QString> optionalString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        failRule(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return value.toString();
}

} // namespace

namespace {

// These texts are the stored form. Changing one makes rules saved with the old text fail in
// fromJson(), and a new kind needs a row here as well as a case in title().
constexpr auto kKindNames = enumNames<RuleKind>({
    {RuleKind::any, u"any"},
    {RuleKind::link, u"link"},
    {RuleKind::email, u"email"},
    {RuleKind::code, u"code"},
    {RuleKind::text, u"text"},
    {RuleKind::image, u"image"},
    {RuleKind::file, u"file"},
});
static_assert(kKindNames.isOneToOne());

constexpr auto kRuleActionNames = enumNames<RuleAction>({
    {RuleAction::collection, u"collection"},
    {RuleAction::pin, u"pin"},
    {RuleAction::deleteAfter, u"deleteAfter"},
    {RuleAction::skip, u"skip"},
    {RuleAction::note, u"note"},
    {RuleAction::runShortcut, u"runShortcut"},
});
static_assert(kRuleActionNames.isOneToOne());

} // namespace

QString toString(RuleKind kind)
{
    return kKindNames.name(kind);
}

std::optional<RuleKind> ruleKindFromString(const QString& raw)
{
    return kKindNames.value(raw);
}

QList<RuleKind> allRuleKinds()
{
    return kKindNames.values();
}

QString title(RuleKind kind)
{
    switch (kind) {
    case RuleKind::any: return QStringLiteral("Anything");
    case RuleKind::link: return QStringLiteral("A link");
    case RuleKind::email: return QStringLiteral("An email address");
    case RuleKind::code: return QStringLiteral("Code");
    case RuleKind::text: return QStringLiteral("Plain text");
    case RuleKind::image: return QStringLiteral("A picture");
    case RuleKind::file: return QStringLiteral("A file");
    }
    // Reached only when the enum holds a number outside its enumerators, since the cases above all
    // return.
    return QStringLiteral("Anything");
}

QString toString(RuleAction action)
{
    return kRuleActionNames.name(action);
}

std::optional<RuleAction> ruleActionFromString(const QString& raw)
{
    return kRuleActionNames.value(raw);
}

QList<RuleAction> allRuleActions()
{
    return kRuleActionNames.values();
}

// Written as an exclusion, so a newly added action counts as needing a value until it is listed
// here. For pin and skip the value may be empty, yet toJson() still writes the key and fromJson()
// still requires it.
bool needsValue(RuleAction action)
{
    return action != RuleAction::pin && action != RuleAction::skip;
}

// The labels ending in an ellipsis are those of the actions for which needsValue() is true; keep
// the two in step.
QString editorLabel(RuleAction action)
{
    switch (action) {
    case RuleAction::collection: return QStringLiteral("Put it in collection…");
    case RuleAction::pin: return QStringLiteral("Pin it");
    case RuleAction::deleteAfter: return QStringLiteral("Delete it after (hours)…");
    case RuleAction::skip: return QStringLiteral("Don't record it");
    case RuleAction::note: return QStringLiteral("Add the note…");
    case RuleAction::runShortcut: return QStringLiteral("Run the automation named…");
    }
    return {};
}

// Conditions are joined by commas, then an arrow leads to the action. With app name "Mail", kind
// link, pattern "invoice" and action pin, the result is: From Mail, a link, containing “invoice” →
// pin it. Kind any and an empty pattern add no words.
QString ClipRule::summary() const
{
    QStringList parts;
    parts << (sourceAppName ? QStringLiteral("From ") + *sourceAppName : QStringLiteral("Any copy"));
    if (kind != RuleKind::any)
        parts << title(kind).toLower();
    if (!pattern.isEmpty()) {
        if (isRegex)
            parts << QStringLiteral("matching /") + pattern + QStringLiteral("/");
        else
            parts << QStringLiteral("containing \u201C") + pattern + QStringLiteral("\u201D");
    }
    QString phrase;
    switch (action) {
    case RuleAction::collection: phrase = QStringLiteral("put it in \u201C") + value + QStringLiteral("\u201D"); break;
    case RuleAction::pin: phrase = QStringLiteral("pin it"); break;
    case RuleAction::deleteAfter: phrase = QStringLiteral("delete it after ") + value + QStringLiteral(" h"); break;
    case RuleAction::skip: phrase = QStringLiteral("don't record it"); break;
    case RuleAction::note: phrase = QStringLiteral("note \u201C") + value + QStringLiteral("\u201D"); break;
    case RuleAction::runShortcut:
        phrase = QStringLiteral("run the automation \u201C") + value + QStringLiteral("\u201D");
        break;
    }
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" \u2192 ") + phrase;
}

QJsonObject ClipRule::toJson() const
{
    QJsonObject o;
    // QUuid writes lower-case digits; the stored form is upper case, as in uuidText().
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("enabled"), enabled);
    // An unset optional is left out, which optionalString() reads back as unset. A set but empty
    // string is written, so the two stay distinct.
    if (sourceBundleID)
        o.insert(QStringLiteral("sourceBundleID"), *sourceBundleID);
    if (sourceAppName)
        o.insert(QStringLiteral("sourceAppName"), *sourceAppName);
    o.insert(QStringLiteral("kind"), toString(kind));
    o.insert(QStringLiteral("pattern"), pattern);
    o.insert(QStringLiteral("isRegex"), isRegex);
    o.insert(QStringLiteral("action"), toString(action));
    o.insert(QStringLiteral("value"), value);
    return o;
}

// Fills a local rule key by key, so a throw midway leaves nothing half read with the caller. Keys
// it does not know are ignored.
ClipRule ClipRule::fromJson(const QJsonObject& object)
{
    ClipRule rule;
    const QString idText = requiredString(object, "id");
    const QUuid id = QUuid::fromString(idText);
    // QUuid::fromString() returns the null UUID for text it cannot parse, which is also the right
    // answer for the all-zero text, so that text is compared separately. The length check admits
    // only the plain form, 32 digits and 4 hyphens; the same UUID in braces has 38 characters and
    // is refused.
    if (idText.size() != 36 || (id.isNull() && idText != QLatin1String("00000000-0000-0000-0000-000000000000")))
        failRule(QStringLiteral("\"id\" is not a UUID"));
    rule.id = id;
    rule.name = requiredString(object, "name");
    rule.enabled = requiredBool(object, "enabled");
    rule.sourceBundleID = optionalString(object, "sourceBundleID");
    rule.sourceAppName = optionalString(object, "sourceAppName");
    const auto kind = ruleKindFromString(requiredString(object, "kind"));
    // An unknown raw text ends here, so the optional is dereferenced only when it holds a kind.
    if (!kind)
        failRule(QStringLiteral("\"kind\" is not a known kind"));
    rule.kind = *kind;
    rule.pattern = requiredString(object, "pattern");
    rule.isRegex = requiredBool(object, "isRegex");
    const auto action = ruleActionFromString(requiredString(object, "action"));
    if (!action)
        failRule(QStringLiteral("\"action\" is not a known action"));
    rule.action = *action;
    rule.value = requiredString(object, "value");
    return rule;
}

} // namespace larkspan
