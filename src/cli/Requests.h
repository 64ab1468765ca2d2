#pragma once

#include "api/UnixSocket.h"
#include "cli/Console.h"
#include "base/Error.h"

namespace larkspan::cli {

// The client's own error; its description is the sentence printed.
class CLIError : public Error {
public:
    using Error::Error;
    QString description() const { return errorDescription(); }
};

// Token files: one per tool name in the "clients" folder of the API folder.
namespace TokenFiles {

// The token saved for a tool, trimmed; none when there is no readable file.
std::optional<QString> savedToken(const QString& name);
// Stores a token for a tool: owner-only folders, a file that is 0600 from the moment it exists,
// written atomically. Throws CLIError with the file system's reason on failure.
void saveToken(const QString& token, const QString& name);

} // namespace TokenFiles

// Every request of the client: finds the tool's token, registers when there is none or the
// application no longer accepts it (once per request), numbers the requests.
class Requests {
public:
    Requests(APIClient client, Console& console) : m_client(std::move(client)), m_console(console) { }

    // The result of one method for the tool `name`; throws SocketError or CLIError.
    JSONValue send(const QString& method, const JSONValue::Object& params, const QString& name);
    // One request and its answer.
    APIResponse call(const QString& method, const JSONValue::Object& params, const std::optional<QString>& token,
                     const QString& name);
    // Asks the application to approve the tool; returns the new token, already saved.
    QString registerClient(const QString& name);

    qint64 nextID() const { return m_nextID; }

private:
    APIClient m_client;
    Console& m_console;
    qint64 m_nextID = 1;
};

} // namespace larkspan::cli
