/*
 * Builds the addresses and JSON bodies for a chat server and picks the needed values out of its
 * replies, with no I/O and no state kept between calls. The readers share one parsing helper that
 * turns malformed input into an empty object, so bad bytes end as "nothing found" rather than as
 * an error. A caller derives the root first, builds endpoints from it, and hands each reply to the
 * reader that fits the request.
 */
#include "platform/linux/OpenAIChat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace larkspan::OpenAIChat {

namespace {

QJsonObject object(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A top level that is an array also gives an empty object, so the chained look-ups on the
    // result need no checks of their own.
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

} // namespace

std::optional<QUrl> apiRoot(const QString& address)
{
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    QString path = url.path();
    // Slashes go before the suffix test, so "/v1/" ends as "/v1", an empty path as "/v1" and
    // "/api/" as "/api/v1".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.endsWith(QLatin1String("/v1")))
        path += QLatin1String("/v1");
    url.setPath(path);
    // A user name or password typed into the address does not reach the endpoints built from this
    // root.
    url.setUserInfo(QString());
    return url;
}

QUrl endpoint(const QUrl& root, const QString& name)
{
    QUrl url = root;
    url.setPath(root.path() + QLatin1Char('/') + name);
    return url;
}

QByteArray requestBody(const QString& model, const QString& instructions, const QString& text)
{
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), instructions}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}},
    };
    const QJsonObject request{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("stream"), false},
    };
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

std::optional<QString> replyText(const QByteArray& body)
{
    const QJsonArray choices = object(body).value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return std::nullopt;
    const QJsonValue content =
        choices.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    // A missing or wrongly typed step above yields an undefined value, so this one test covers
    // them all. A null content is refused, while an empty string counts as a reply.
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

QStringList modelIds(const QByteArray& body)
{
    QStringList ids;
    QSet<QString> seen;
    const QJsonObject list = object(body);
    // OpenAI's form ("data"), and the "models" list some servers add beside or instead of it.
    for (const QString& key : {QStringLiteral("data"), QStringLiteral("models")}) {
        for (const QJsonValue& model : list.value(key).toArray()) {
            const QJsonObject entry = model.toObject();
            QString id = entry.value(QStringLiteral("id")).toString();
            if (id.isEmpty())
                id = entry.value(QStringLiteral("model")).toString();
            if (id.isEmpty() || seen.contains(id))
                continue;
            seen.insert(id);
            ids << id;
            if (ids.size() >= kMaxModelIds)
                return ids;
        }
        // The second list is read only when the first gave no usable identifier.
        if (!ids.isEmpty())
            break;
    }
    return ids;
}

bool isContextLengthError(const QByteArray& body)
{
    const QJsonObject reply = object(body);
    const QJsonValue error = reply.value(QStringLiteral("error"));
    QString code, type, message;
    if (error.isObject()) {
        const QJsonObject e = error.toObject();
        // The code may be a number: going through QVariant gives "400" for 400, where QJsonValue's
        // own toString() would give an empty string.
        code = e.value(QStringLiteral("code")).toVariant().toString();
        type = e.value(QStringLiteral("type")).toString();
        message = e.value(QStringLiteral("message")).toString();
    } else {
        // Some errors are a bare string. With no error at all the message is empty, matches no
        // phrase below, and the answer is false.
        message = error.toString();
    }
    if (code == QLatin1String("context_length_exceeded") || type == QLatin1String("exceed_context_size_error"))
        return true;
    // Servers that give only a message word it in one of these ways.
    const QString lower = message.toLower();
    for (const char* phrase : {"context length", "context size", "context window", "maximum context", "context_length",
                               "too many tokens", "exceeds the available context"})
        if (lower.contains(QLatin1String(phrase)))
            return true;
    return false;
}

} // namespace larkspan::OpenAIChat
