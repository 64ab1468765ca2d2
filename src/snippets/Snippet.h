#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace larkspan {

// A text stored under a keyword that expands when the keyword is typed.
struct Snippet {
    QUuid id = QUuid::createUuid();
    QString keyword;
    QString text;
    std::optional<QString> folder;

    bool operator==(const Snippet&) const = default;

    // {"id": upper-case UUID, "keyword", "text", "folder" (left out when none)}.
    QJsonObject toJson() const;
    // Appends the compact JSON object, keys in field order.
    void writeJson(QByteArray& out) const;
    // "id", "keyword" and "text" are required; "folder" may be missing or null; other keys are ignored.
    // Throws Snippet::DecodingError.
    static Snippet fromJson(const QJsonObject& object);

    // The "snippets.json" form: a compact JSON array in list order.
    static QByteArray encodeList(const QList<Snippet>& snippets);
    // Throws Snippet::DecodingError when the data is no array of snippets.
    static QList<Snippet> decodeList(const QByteArray& data);

    class DecodingError : public Error {
    public:
        using Error::Error;
    };
};

size_t qHash(const Snippet& snippet, size_t seed = 0) noexcept;

} // namespace larkspan
