#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace larkspan {

// What a granted tool may read. A scope that was missing or of a kind this version does not know
// reads as `none`: such a grant sees nothing (it never falls back to everything).
struct APIScope {
    enum class Kind { everything, pinned, collection, none };

    Kind kind = Kind::everything;
    QString name; // the collection's name; for `none` the stored kind word, kept for writing back

    static APIScope everything() { return {}; }
    static APIScope pinned() { return {Kind::pinned, {}}; }
    static APIScope collection(QString name) { return {Kind::collection, std::move(name)}; }
    static APIScope none(QString storedKind = {}) { return {Kind::none, std::move(storedKind)}; }

    bool operator==(const APIScope& other) const
    {
        return kind == other.kind && (kind == Kind::everything || kind == Kind::pinned || name == other.name);
    }

    // {"kind": "everything"}, {"kind": "pinned"} or {"kind": "collection", "name": name}; a scope
    // read from an unknown kind writes that kind back unchanged.
    QJsonObject toJson() const;
    // "kind" is a required string; "collection" also requires "name". Any other kind word reads as
    // `none` (fails closed).
    static std::optional<APIScope> fromJson(const QJsonValue& value);
};

size_t qHash(const APIScope& scope, size_t seed = 0);

// The record that the user allowed one AI tool, known by its client name, to use the connector.
// The tool's token itself is never kept: only its hash.
struct APIGrant {
    QUuid id = QUuid::createUuid();
    QString name;
    QString tokenHash; // hash() of the tool's token: 64 lower-case hexadecimal digits
    QDateTime createdAt;
    std::optional<QDateTime> lastUsed;
    std::optional<QDateTime> expiresAt; // absent: never runs out
    APIScope scope;
    bool askEachTime = false;
    std::optional<QString> origin; // path of the calling program the grant is bound to

    bool operator==(const APIGrant&) const = default;

    // A new bearer token: 32 random bytes in unpadded base64url, 43 characters. Nothing when the
    // system's random generator fails (a token is never made from predictable bytes).
    static std::optional<QString> makeToken();
    // SHA-256 of the token's UTF-8 bytes as 64 lower-case hexadecimal digits.
    static QString hash(const QString& token);

    // Expired when expiresAt is present and not later than now.
    bool isExpired(const QDateTime& now) const { return expiresAt && *expiresAt <= now; }
    // The first grant, in list order, whose tokenHash equals hash(token); nothing when none does.
    static std::optional<qsizetype> indexFor(const QList<APIGrant>& grants, const QString& token);

    // Dates as seconds since 1 January 2001 (UTC); "lastUsed", "expiresAt" and "origin" only when present.
    QJsonObject toJson() const;
    // Lenient: only "name" and "tokenHash" are required; a missing "id" gets a new one, a missing
    // "createdAt" takes `now`, a missing scope reads as `none` (the grant sees nothing). A present
    // value of the wrong type fails.
    static std::optional<APIGrant> fromJson(const QJsonValue& value,
                                            const QDateTime& now = QDateTime::currentDateTimeUtc());
};

// The user's answer to the approval prompt; never stored.
struct APIApproval {
    double lifetime = 0; // seconds
    APIScope scope;
    bool askEachTime = false;

    bool operator==(const APIApproval&) const = default;
};

// The setup text for AI applications.
namespace APISetup {

// {"mcpServers": {"larkspan": {"command": cliPath, "args": ["mcp"]}}}, pretty-printed, keys sorted,
// slashes not escaped.
QString mcpConfig(const QString& cliPath);

} // namespace APISetup

} // namespace larkspan
