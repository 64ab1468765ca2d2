#pragma once

#include "api/JSONValue.h"

#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// Answers the Model Context Protocol (JSON-RPC 2.0, one message per line) for the command-line
// client's bridge. It reads and writes no streams itself: the caller hands it each line and writes
// out each reply. Every tool call becomes one connector request through `backend`.
class MCPServer {
public:
    // Performs one connector method (method, parameters, client name) and gives its result, or
    // throws an exception whose description becomes the tool's error text.
    using Backend =
        std::function<JSONValue(const QString& method, const JSONValue::Object& params, const QString& clientName)>;

    static const QString instructions;
    static const QString toolNote;
    static const QString defaultProtocolVersion;

    MCPServer(QString version, Backend backend);

    // The reply to one incoming line, or none when no reply is due (a notification).
    std::optional<QString> handle(const QString& line);

    // The eight tool descriptions, the same on every call.
    static JSONValue::Array tools();

    // The result object of one "tools/call" with these parameters.
    JSONValue call(const JSONValue::Object& params);

    const QString& clientName() const { return m_clientName; }
    const QString& version() const { return m_version; }

private:
    QString m_clientName;
    Backend m_backend;
    QString m_version;
};

} // namespace larkspan
