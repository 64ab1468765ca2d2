#pragma once

#include "api/JSONValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace larkspan {

// One request of the local connector: one compact JSON object on one line.
struct APIRequest {
    qint64 id = 0;
    QString method;
    std::optional<JSONValue::Object> params;
    std::optional<QString> token;
    std::optional<QString> client;

    APIRequest() = default;
    APIRequest(qint64 id, QString method, std::optional<JSONValue::Object> params = std::nullopt,
               std::optional<QString> token = std::nullopt, std::optional<QString> client = std::nullopt);

    bool operator==(const APIRequest&) const = default;

    JSONValue toJson() const;
    static std::optional<APIRequest> fromJson(const JSONValue& json);

    // The wire text without the line feed: members in the order id, method, params, token, client;
    // absent members left out; slashes written as "\/". None when it cannot be written.
    std::optional<QByteArray> encodedLine() const;
    // Reads one line (without its line feed); none when the line is not a valid request.
    static std::optional<APIRequest> decode(const QByteArray& line);
    static std::optional<APIRequest> decode(const QString& line);
};

// One reply of the local connector.
struct APIResponse {
    qint64 id = 0;
    bool ok = false;
    std::optional<JSONValue> result;
    std::optional<QString> error;
    std::optional<QString> code;

    APIResponse() = default;
    APIResponse(qint64 id, bool ok, std::optional<JSONValue> result = std::nullopt,
                std::optional<QString> error = std::nullopt, std::optional<QString> code = std::nullopt);

    // ok, with a result.
    static APIResponse success(qint64 id, JSONValue result);
    // Not ok: `code` is the short reason, `message` the sentence for the user.
    static APIResponse failure(qint64 id, const QString& code, const QString& message);

    bool operator==(const APIResponse&) const = default;

    JSONValue toJson() const;
    static std::optional<APIResponse> fromJson(const JSONValue& json);

    // Members in the order id, ok, result, error, code; absent ones left out; slashes as "\/".
    std::optional<QByteArray> encodedLine() const;
    static std::optional<APIResponse> decode(const QByteArray& line);
    static std::optional<APIResponse> decode(const QString& line);
};

// Where the connector's socket and the clients' token files live.
namespace APIPaths {

// $LARKSPAN_API_DIR when set and not empty, else the "Larkspan" folder in the user's data folder
// ($XDG_DATA_HOME, normally ~/.local/share). Worked out on every call; never created here.
QString directory();
// directory() + "/api.sock".
QString socketPath();
// directory() + "/clients/" + cleanClientName(name) + ".token".
QString tokenPath(const QString& clientName);
// The token file's name for a client: lower-cased; every character that is not a letter or a
// number becomes "-"; then ".token". Never holds a slash, so it stays inside "clients".
QString tokenFileName(const QString& clientName);

} // namespace APIPaths

} // namespace larkspan
