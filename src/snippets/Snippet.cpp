/*
 * Converts snippets to JSON and back. Writing has two paths that must agree on keys and on leaving
 * out a missing folder: toJson() builds an object, while writeJson() appends the bytes directly
 * and serves encodeList(). Reading goes from decodeList() through fromJson(), and the first bad
 * entry throws, so a list is read whole or not at all.
 */
#include "snippets/Snippet.h"

#include "store/ClipItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace larkspan {

namespace {
[[noreturn]] void fail(const QString& what)
{
    throw Snippet::DecodingError(QStringLiteral("The snippets could not be read: %1.").arg(what));
}

// toString() writes lower-case hex digits, hence the conversion.
QString upperId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

QJsonObject Snippet::toJson() const
{
    QJsonObject object{{u"id"_s, upperId(id)}, {u"keyword"_s, keyword}, {u"text"_s, text}};
    if (folder)
        object.insert(u"folder"_s, *folder);
    return object;
}

void Snippet::writeJson(QByteArray& out) const
{
    out += "{\"id\":";
    ClipJson::appendString(out, upperId(id));
    out += ",\"keyword\":";
    ClipJson::appendString(out, keyword);
    out += ",\"text\":";
    ClipJson::appendString(out, text);
    if (folder) {
        out += ",\"folder\":";
        ClipJson::appendString(out, *folder);
    }
    out += '}';
}

Snippet Snippet::fromJson(const QJsonObject& object)
{
    auto required = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            fail(QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key)));
        return value.toString();
    };
    Snippet snippet;
    const QString idText = required("id");
    const QUuid id = QUuid::fromString(idText);
    // fromString() gives a null id for text it cannot read and also takes ids in braces; the
    // length of 36 admits only the form that upperId() writes.
    if (id.isNull() || idText.size() != 36)
        fail(QStringLiteral("\"id\" is not a UUID"));
    snippet.id = id;
    snippet.keyword = required("keyword");
    snippet.text = required("text");
    // A missing or null folder means none, an empty text is kept as a folder, and any other type
    // is an error.
    const QJsonValue folder = object.value(QLatin1String("folder"));
    if (folder.isString())
        snippet.folder = folder.toString();
    else if (!folder.isUndefined() && !folder.isNull())
        fail(QStringLiteral("\"folder\" is not a text"));
    return snippet;
}

QByteArray Snippet::encodeList(const QList<Snippet>& snippets)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < snippets.size(); ++i) {
        if (i)
            out += ',';
        snippets[i].writeJson(out);
    }
    out += ']';
    return out;
}

QList<Snippet> Snippet::decodeList(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        fail(QStringLiteral("the file holds no list"));
    QList<Snippet> snippets;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            fail(QStringLiteral("a snippet is not an object"));
        snippets << fromJson(value.toObject());
    }
    return snippets;
}

size_t qHash(const Snippet& snippet, size_t seed) noexcept
{
    // value_or() makes a missing folder look like an empty one, so has_value() is hashed too, to
    // tell them apart.
    return qHashMulti(seed, snippet.id, snippet.keyword, snippet.text, snippet.folder.value_or(QString()),
                      snippet.folder.has_value());
}

} // namespace larkspan
