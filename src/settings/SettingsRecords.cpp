/*
 * Turns per-application paste rules and custom actions into JSON objects and back. Reading is all
 * or nothing: a value that is not an object, or a field that is missing or not a string, gives no
 * record.
 */
#include "settings/AppPasteRule.h"
#include "settings/CustomAction.h"

namespace larkspan {

QJsonObject AppPasteRule::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("transform"), transform}};
}

std::optional<AppPasteRule> AppPasteRule::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue n = o.value(QLatin1String("name"));
    const QJsonValue t = o.value(QLatin1String("transform"));
    // A missing key yields an undefined value, which is not a string, so it fails here too; an
    // empty string passes.
    if (!n.isString() || !t.isString())
        return std::nullopt;
    return AppPasteRule{n.toString(), t.toString()};
}

QJsonObject CustomAction::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)}, {QStringLiteral("name"), name}, {QStringLiteral("prompt"), prompt}};
}

std::optional<CustomAction> CustomAction::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue i = o.value(QLatin1String("id"));
    const QJsonValue n = o.value(QLatin1String("name"));
    const QJsonValue p = o.value(QLatin1String("prompt"));
    if (!i.isString() || !n.isString() || !p.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(i.toString());
    // Malformed text and the all-zero UUID both parse to a null QUuid, so the text itself tells
    // them apart.
    if (id.isNull() && i.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return CustomAction{id, n.toString(), p.toString()};
}

} // namespace larkspan
