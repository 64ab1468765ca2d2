/*
 * Turns access grants and their scopes into JSON objects and back, makes and hashes bearer tokens,
 * and builds the setup text for AI applications. Reading a grant is all or nothing: two field
 * helpers tell a missing key from one of the wrong type, so a missing optional key keeps the value
 * set beforehand while a wrong one fails the whole grant. A token leaves makeToken() as text, and
 * indexFor() finds its grant again by comparing hash() of the offered text with the stored hashes.
 */
#include "settings/APIGrant.h"

#include "api/JSONValue.h"
#include "base/ReferenceDate.h"
#include "settings/CustomAction.h"

#include <QCryptographicHash>

#include <openssl/rand.h>

#include <cmath>

namespace larkspan {

namespace {

// Reads an optional key: absent or null gives `missing`; a value of the wrong type fails.
enum class Field { missing, present, wrong };

// `out` is written only for `present`, which lets fromJson() use one QDateTime for three keys
// without the value of one reaching the next. A stored 86400 gives 2 January 2001, 00:00 UTC.
Field dateField(const QJsonObject& o, const char* key, QDateTime& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return Field::missing;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return Field::wrong;
    out = ReferenceDate::fromSeconds(v.toDouble());
    return Field::present;
}

Field stringField(const QJsonObject& o, const char* key, QString& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return Field::missing;
    if (!v.isString())
        return Field::wrong;
    out = v.toString();
    return Field::present;
}

} // namespace

QJsonObject APIScope::toJson() const
{
    switch (kind) {
    case Kind::everything: return {{QStringLiteral("kind"), QStringLiteral("everything")}};
    case Kind::pinned: return {{QStringLiteral("kind"), QStringLiteral("pinned")}};
    case Kind::collection:
        return {{QStringLiteral("kind"), QStringLiteral("collection")}, {QStringLiteral("name"), name}};
    // For `none`, name holds the kind word that fromJson() did not know: a scope read from
    // {"kind": "folder"} is written with "folder" again.
    case Kind::none: return {{QStringLiteral("kind"), name}};
    }
    return {};
}

std::optional<APIScope> APIScope::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue kind = o.value(QLatin1String("kind"));
    if (!kind.isString())
        return std::nullopt;
    if (kind.toString() == QLatin1String("pinned"))
        return pinned();
    if (kind.toString() == QLatin1String("collection")) {
        const QJsonValue n = o.value(QLatin1String("name"));
        // A collection without a text name fails instead of becoming `none`, and the grant that
        // holds it then fails too.
        if (!n.isString())
            return std::nullopt;
        return collection(n.toString());
    }
    if (kind.toString() == QLatin1String("everything"))
        return everything();
    return none(kind.toString());
}

// Has to agree with operator==, which ignores name for everything and pinned. Hashing a leftover
// name there could give two equal scopes different hashes, and a QHash or QSet lookup would miss
// one of them.
size_t qHash(const APIScope& scope, size_t seed)
{
    const int kind = static_cast<int>(scope.kind);
    return scope.kind == APIScope::Kind::collection || scope.kind == APIScope::Kind::none
               ? qHashMulti(seed, kind, scope.name)
               : qHashMulti(seed, kind);
}

std::optional<QString> APIGrant::makeToken()
{
    unsigned char bytes[32] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::nullopt;
    const QByteArray raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
    // 32 bytes make 44 base64 characters, the last of them "="; leaving it out gives 43.
    const QString token =
        QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // An ordinary memset could be optimised away here, as nothing reads the array afterwards.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return token;
}

QString APIGrant::hash(const QString& token)
{
    // The digest is taken over the token's text, not over the 32 bytes that the text encodes.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<qsizetype> APIGrant::indexFor(const QList<APIGrant>& grants, const QString& token)
{
    // Hashed once for the whole search. The comparison is of exact text, so a stored hash in
    // upper-case digits matches no token. expiresAt plays no part: a caller has to ask isExpired()
    // about the grant found.
    const QString wanted = hash(token);
    for (qsizetype i = 0; i < grants.size(); ++i)
        if (grants[i].tokenHash == wanted)
            return i;
    return std::nullopt;
}

QJsonObject APIGrant::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), uuidText(id)},      {QStringLiteral("name"), name},
        {QStringLiteral("tokenHash"), tokenHash},  {QStringLiteral("createdAt"), ReferenceDate::seconds(createdAt)},
        {QStringLiteral("scope"), scope.toJson()}, {QStringLiteral("askEachTime"), askEachTime},
    };
    if (lastUsed)
        o.insert(QStringLiteral("lastUsed"), ReferenceDate::seconds(*lastUsed));
    if (expiresAt)
        o.insert(QStringLiteral("expiresAt"), ReferenceDate::seconds(*expiresAt));
    if (origin)
        o.insert(QStringLiteral("origin"), *origin);
    return o;
}

std::optional<APIGrant> APIGrant::fromJson(const QJsonValue& value, const QDateTime& now)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    APIGrant g;
    // Set before the keys are read, so that a missing "createdAt" simply leaves it alone. The id
    // works likewise: the member's initialiser has already made a new one.
    g.createdAt = now;

    QString text;
    switch (stringField(o, "id", text)) {
    case Field::wrong: return std::nullopt;
    case Field::present:
        g.id = QUuid::fromString(text);
        // fromString() gives the null id for malformed text, so a null result is an error unless
        // the text spells out exactly that id.
        if (g.id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
            return std::nullopt;
        break;
    case Field::missing: break;
    }

    const QJsonValue n = o.value(QLatin1String("name"));
    const QJsonValue h = o.value(QLatin1String("tokenHash"));
    if (!n.isString() || !h.isString())
        return std::nullopt;
    g.name = n.toString();
    g.tokenHash = h.toString();

    QDateTime date;
    switch (dateField(o, "createdAt", date)) {
    case Field::wrong: return std::nullopt;
    case Field::present: g.createdAt = date; break;
    case Field::missing: break;
    }
    switch (dateField(o, "lastUsed", date)) {
    case Field::wrong: return std::nullopt;
    case Field::present: g.lastUsed = date; break;
    case Field::missing: break;
    }
    switch (dateField(o, "expiresAt", date)) {
    case Field::wrong: return std::nullopt;
    case Field::present: g.expiresAt = date; break;
    case Field::missing: break;
    }

    const QJsonValue scope = o.value(QLatin1String("scope"));
    // The member starts as everything, so this line is what makes a grant without a scope see
    // nothing.
    g.scope = APIScope::none();
    if (!scope.isUndefined() && !scope.isNull()) {
        const auto s = APIScope::fromJson(scope);
        if (!s)
            return std::nullopt;
        g.scope = *s;
    }

    const QJsonValue ask = o.value(QLatin1String("askEachTime"));
    if (!ask.isUndefined() && !ask.isNull()) {
        if (!ask.isBool())
            return std::nullopt;
        g.askEachTime = ask.toBool();
    }

    switch (stringField(o, "origin", text)) {
    case Field::wrong: return std::nullopt;
    case Field::present: g.origin = text; break;
    case Field::missing: break;
    }
    return g;
}

QString APISetup::mcpConfig(const QString& cliPath)
{
    const JSONValue server(JSONValue::Object{
        {QStringLiteral("command"), JSONValue(cliPath)},
        {QStringLiteral("args"), JSONValue(JSONValue::Array{JSONValue(QStringLiteral("mcp"))})},
    });
    const JSONValue config(JSONValue::Object{
        {QStringLiteral("mcpServers"), JSONValue(JSONValue::Object{{QStringLiteral("larkspan"), server}})},
    });
    return config.encoded(true);
}

} // namespace larkspan
