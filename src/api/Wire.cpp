/*
 * Turns requests and replies into single JSON lines and back, and works out where the socket and
 * token files live. Reading goes from decode() through the JSON parser to fromJson(), which gives
 * none for the whole record when a required member is missing or a known one has the wrong type.
 * Writing goes through encodedLine(), which fixes the member order, while toJson() builds the same
 * members as a value. The paths all start from directory(), so its environment variable moves
 * socket and tokens together.
 */
#include "api/Wire.h"

#include <QDir>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <cmath>

namespace larkspan {

namespace {

// A double holds 2^63 exactly but not 2^63 - 1, the largest qint64. The upper bound is therefore
// tested with >= against this value, while -2^63 itself is allowed.
constexpr double kWireTwoTo63 = 9223372036854775808.0;

// A whole number in the signed 64-bit range.
std::optional<qint64> wholeNumber(const JSONValue* v)
{
    if (!v)
        return std::nullopt;
    auto d = v->number();
    // The range is checked before the cast, because converting a double outside it is undefined.
    // 7.0 gives 7; 7.5 and 9223372036854775808 give none.
    if (!d || !std::isfinite(*d) || *d != std::trunc(*d) || *d < -kWireTwoTo63 || *d >= kWireTwoTo63)
        return std::nullopt;
    return qint64(*d);
}

// An optional string member: missing or null gives none; another type makes the record unreadable.
bool optionalString(const JSONValue& json, const QString& key, std::optional<QString>& out)
{
    const JSONValue* v = json.find(key);
    // `out` stays untouched here, so the fresh record in fromJson() keeps its empty member.
    if (!v || v->isNull())
        return true;
    const QString* s = v->stringPtr();
    if (!s)
        return false;
    out = *s;
    return true;
}

} // namespace

// ---- APIRequest ------------------------------------------------------------------------------

APIRequest::APIRequest(qint64 id, QString method, std::optional<JSONValue::Object> params, std::optional<QString> token,
                       std::optional<QString> client)
    : id(id), method(std::move(method)), params(std::move(params)), token(std::move(token)), client(std::move(client))
{ }

JSONValue APIRequest::toJson() const
{
    JSONValue::Object o;
    o[QStringLiteral("id")] = JSONValue(id);
    o[QStringLiteral("method")] = JSONValue(method);
    if (params)
        o[QStringLiteral("params")] = JSONValue(*params);
    if (token)
        o[QStringLiteral("token")] = JSONValue(*token);
    if (client)
        o[QStringLiteral("client")] = JSONValue(*client);
    return JSONValue(std::move(o));
}

// Members with other names are ignored, so a sender may add some without making the request
// unreadable.
std::optional<APIRequest> APIRequest::fromJson(const JSONValue& json)
{
    if (!json.objectPtr())
        return std::nullopt;
    APIRequest r;
    auto id = wholeNumber(json.find(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    r.id = *id;
    const JSONValue* method = json.find(QStringLiteral("method"));
    if (!method || !method->stringPtr())
        return std::nullopt;
    r.method = *method->stringPtr();
    // A null counts as absent, but an array or a string here rejects the request.
    if (const JSONValue* params = json.find(QStringLiteral("params")); params && !params->isNull()) {
        if (!params->objectPtr())
            return std::nullopt;
        r.params = *params->objectPtr();
    }
    if (!optionalString(json, QStringLiteral("token"), r.token)
        || !optionalString(json, QStringLiteral("client"), r.client))
        return std::nullopt;
    return r;
}

std::optional<QByteArray> APIRequest::encodedLine() const
{
    // A list instead of an Object, so that the order of these lines is the order on the wire. A
    // new member has to be added here, in toJson() and in fromJson() alike.
    std::vector<std::pair<QString, JSONValue>> members;
    members.emplace_back(QStringLiteral("id"), JSONValue(id));
    members.emplace_back(QStringLiteral("method"), JSONValue(method));
    if (params)
        members.emplace_back(QStringLiteral("params"), JSONValue(*params));
    if (token)
        members.emplace_back(QStringLiteral("token"), JSONValue(*token));
    if (client)
        members.emplace_back(QStringLiteral("client"), JSONValue(*client));
    return JSONValue::writeOrderedObject(members, {.pretty = false, .escapeSlash = true});
}

// Broken JSON and JSON of the wrong shape both give none; the caller cannot tell them apart.
std::optional<APIRequest> APIRequest::decode(const QByteArray& line)
{
    auto json = JSONValue::parse(line);
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

std::optional<APIRequest> APIRequest::decode(const QString& line)
{
    auto json = JSONValue::parse(line);
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

// ---- APIResponse -----------------------------------------------------------------------------

APIResponse::APIResponse(qint64 id, bool ok, std::optional<JSONValue> result, std::optional<QString> error,
                         std::optional<QString> code)
    : id(id), ok(ok), result(std::move(result)), error(std::move(error)), code(std::move(code))
{ }

APIResponse APIResponse::success(qint64 id, JSONValue result)
{
    return APIResponse(id, true, std::move(result));
}

APIResponse APIResponse::failure(qint64 id, const QString& code, const QString& message)
{
    // The constructor takes the error text before the code, the reverse of this function's
    // parameters. Both are strings, so a swap would compile unnoticed.
    return APIResponse(id, false, std::nullopt, message, code);
}

JSONValue APIResponse::toJson() const
{
    JSONValue::Object o;
    o[QStringLiteral("id")] = JSONValue(id);
    o[QStringLiteral("ok")] = JSONValue(ok);
    if (result)
        o[QStringLiteral("result")] = *result;
    if (error)
        o[QStringLiteral("error")] = JSONValue(*error);
    if (code)
        o[QStringLiteral("code")] = JSONValue(*code);
    return JSONValue(std::move(o));
}

// `ok` is not compared with the other members: a reply with ok true and an error text is accepted
// as it stands.
std::optional<APIResponse> APIResponse::fromJson(const JSONValue& json)
{
    if (!json.objectPtr())
        return std::nullopt;
    APIResponse r;
    auto id = wholeNumber(json.find(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    r.id = *id;
    const JSONValue* ok = json.find(QStringLiteral("ok"));
    // Tests whether the member is a boolean at all, not its value: `"ok": false` passes, while a
    // missing member or a string does not.
    if (!ok || !ok->boolean())
        return std::nullopt;
    r.ok = *ok->boolean();
    // A null result reads as absent, so a reply built with success(id, null) comes back without a
    // result and compares unequal to the original.
    if (const JSONValue* result = json.find(QStringLiteral("result")); result && !result->isNull())
        r.result = *result;
    if (!optionalString(json, QStringLiteral("error"), r.error)
        || !optionalString(json, QStringLiteral("code"), r.code))
        return std::nullopt;
    return r;
}

std::optional<QByteArray> APIResponse::encodedLine() const
{
    std::vector<std::pair<QString, JSONValue>> members;
    members.emplace_back(QStringLiteral("id"), JSONValue(id));
    members.emplace_back(QStringLiteral("ok"), JSONValue(ok));
    if (result)
        members.emplace_back(QStringLiteral("result"), *result);
    if (error)
        members.emplace_back(QStringLiteral("error"), JSONValue(*error));
    if (code)
        members.emplace_back(QStringLiteral("code"), JSONValue(*code));
    return JSONValue::writeOrderedObject(members, {.pretty = false, .escapeSlash = true});
}

std::optional<APIResponse> APIResponse::decode(const QByteArray& line)
{
    auto json = JSONValue::parse(line);
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

// The overload APIClient::call() uses, since UnixSocket::readLine() returns text that is already
// decoded.
std::optional<APIResponse> APIResponse::decode(const QString& line)
{
    auto json = JSONValue::parse(line);
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

// ---- APIPaths --------------------------------------------------------------------------------

namespace APIPaths {

QString directory()
{
    const QString fromEnv = qEnvironmentVariable("LARKSPAN_API_DIR");
    // Cleaning turns /tmp/a/../b/ into /tmp/b, so the names appended later follow exactly one
    // slash. A relative value stays relative to the working directory.
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Larkspan");
}

QString socketPath()
{
    return directory() + QStringLiteral("/api.sock");
}

// Works through user-visible characters, each a base with its marks, and judges each by its first
// code point. An accented letter written as two code points thus stays whole. "My App" gives
// "my-app.token"; replaced characters are not merged, so "a  b" with two spaces gives
// "a--b.token", and an empty name gives ".token".
QString tokenFileName(const QString& clientName)
{
    const QString lower = clientName.toLower();
    QString name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    bool lastKept = false;
    while (start < lower.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary. Taking the rest of the text then
        // guarantees that the loop moves on and ends.
        if (end <= start)
            end = lower.size();
        // Qt's segmentation puts a boundary inside a surrogate pair in places (after a Myanmar
        // digit, for one): a character is never split.
        if (end < lower.size() && lower.at(end - 1).isHighSurrogate() && lower.at(end).isLowSurrogate()) {
            ++end;
            // Without this the finder would go on from inside the pair, and its next boundary
            // could be the position already taken.
            finder.setPosition(end);
        }
        const QStringView cluster = QStringView(lower).mid(start, end - start);
        char32_t first = cluster.front().unicode();
        // A character beyond U+FFFF takes two units; the letter and number tests need the joined
        // code point, as half a pair is neither.
        if (cluster.size() > 1 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
            first = QChar::surrogateToUcs4(cluster[0], cluster[1]);
        // A mark that Qt's segmentation left on its own after a character that was kept (it does
        // so after some characters outside the first plane) stays with it.
        const bool keep = QChar::isLetter(first) || QChar::isNumber(first) || (QChar::isMark(first) && lastKept);
        if (keep)
            name += cluster;
        else
            name += QLatin1Char('-');
        // Remembers the decision for the next round: a lone mark after a replaced character
        // becomes "-" too.
        lastKept = keep;
        start = end;
    }
    return name + QStringLiteral(".token");
}

QString tokenPath(const QString& clientName)
{
    return directory() + QStringLiteral("/clients/") + tokenFileName(clientName);
}

} // namespace APIPaths

} // namespace larkspan
