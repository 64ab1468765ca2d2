#pragma once

#include "api/UnixSocket.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace larkspan::test {

// A stand-in for the application's connector: listens on "api.sock" in a private folder, reads one
// request line per connection through the real socket layer and answers one reply line. By
// default it approves registrations (issuing tokens "token-1", "token-2", ...), refuses unknown
// tokens with "needs_registration" and answers methods from `results`.
class FakeConnector {
public:
    FakeConnector();
    ~FakeConnector();

    QString directory() const { return m_dir.path(); }

    // What the user answers to a registration: approve, or refuse with this sentence (empty: none).
    void approveRegistrations(bool approve, const QString& refusal = QString());
    // Makes the application forget every token it issued, as when grants are removed.
    void forgetTokens();
    void acceptToken(const QString& token);
    // The result answered for a method (default: an empty object).
    void setResult(const QString& method, const JSONValue& result);
    // A refusal answered for a method.
    void setFailure(const QString& method, const QString& code, const QString& message);
    // Replaces the whole handling (called on the server's thread).
    void setHandler(std::function<APIResponse(const APIRequest&)> handler);

    std::vector<APIRequest> requests() const;
    std::vector<QByteArray> lines() const;

private:
    APIResponse answer(const APIRequest& request);
    void serve();

    QTemporaryDir m_dir;
    int m_listenFD = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<APIRequest> m_requests;
    std::vector<QByteArray> m_lines;
    std::set<QString> m_tokens;
    int m_issued = 0;
    bool m_approve = true;
    QString m_refusal;
    std::map<QString, JSONValue> m_results;
    std::map<QString, std::pair<QString, QString>> m_failures;
    std::function<APIResponse(const APIRequest&)> m_handler;
};

} // namespace larkspan::test
