/*
 * Answers command line requests from one background thread, so that tests can decide each reply
 * and afterwards look at what was sent. The thread accepts a connection, reads and decodes one
 * line, records it, picks a reply from the custom handler or from answer(), writes it and closes
 * the connection. The setters and getters run on the test's thread and share the tables and
 * records with the server thread under m_mutex. Settings made between two commands therefore apply
 * to the next request.
 */
#include "FakeConnector.h"

#include <sys/socket.h>
#include <unistd.h>

namespace larkspan::test {

FakeConnector::FakeConnector()
{
    m_listenFD = UnixSocket::listen(m_dir.path() + QStringLiteral("/api.sock"));
    // The thread starts in the body, after listen() has set m_listenFD and after the mutex and
    // tables, which are declared below m_thread, have been constructed. serve() uses all of them.
    m_thread = std::thread([this] { serve(); });
}

FakeConnector::~FakeConnector()
{
    ::shutdown(m_listenFD, SHUT_RDWR);
    // The shutdown above makes the blocked accept() fail, which is how serve() leaves its loop.
    // The descriptor is closed only after the join, so the thread can't call accept() on a number
    // that has been reused.
    m_thread.join();
    ::close(m_listenFD);
}

void FakeConnector::approveRegistrations(bool approve, const QString& refusal)
{
    std::lock_guard lock(m_mutex);
    m_approve = approve;
    m_refusal = refusal;
}

void FakeConnector::forgetTokens()
{
    std::lock_guard lock(m_mutex);
    // m_issued keeps its value, so a new registration gets a fresh token: after "token-1" is
    // forgotten the next one is "token-2".
    m_tokens.clear();
}

void FakeConnector::acceptToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_tokens.insert(token);
}

void FakeConnector::setResult(const QString& method, const JSONValue& result)
{
    std::lock_guard lock(m_mutex);
    m_results[method] = result;
    // answer() looks at failures first, so an earlier failure for this method would otherwise hide
    // the new result.
    m_failures.erase(method);
}

void FakeConnector::setFailure(const QString& method, const QString& code, const QString& message)
{
    std::lock_guard lock(m_mutex);
    m_failures[method] = {code, message};
}

void FakeConnector::setHandler(std::function<APIResponse(const APIRequest&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<APIRequest> FakeConnector::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<QByteArray> FakeConnector::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

APIResponse FakeConnector::answer(const APIRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Registration comes before the token check, because a client that registers has no accepted
    // token yet.
    if (request.method == QStringLiteral("register")) {
        if (!m_approve) {
            if (m_refusal.isEmpty())
                return APIResponse(request.id, false);
            return APIResponse::failure(request.id, QStringLiteral("denied"), m_refusal);
        }
        const QString token = QStringLiteral("token-") + QString::number(++m_issued);
        m_tokens.insert(token);
        return APIResponse::success(request.id,
                                    JSONValue(JSONValue::Object{{QStringLiteral("token"), JSONValue(token)}}));
    }
    if (!request.token || !m_tokens.count(*request.token))
        return APIResponse::failure(request.id, QStringLiteral("needs_registration"),
                                    QStringLiteral("This tool isn't approved yet, or its approval ran out."));
    if (auto it = m_failures.find(request.method); it != m_failures.end())
        return APIResponse::failure(request.id, it->second.first, it->second.second);
    if (auto it = m_results.find(request.method); it != m_results.end())
        return APIResponse::success(request.id, it->second);
    return APIResponse::success(request.id, JSONValue(JSONValue::Object{}));
}

void FakeConnector::serve()
{
    while (true) {
        const int fd = ::accept(m_listenFD, nullptr, nullptr);
        if (fd < 0)
            return;
        const auto line = UnixSocket::readLine(fd, 10, 1000000);
        const auto request = line ? APIRequest::decode(*line) : std::nullopt;
        APIResponse reply;
        if (!request) {
            reply =
                APIResponse::failure(0, QStringLiteral("bad_request"), QStringLiteral("That wasn't a valid request."));
        } else {
            std::function<APIResponse(const APIRequest&)> handler;
            {
                std::lock_guard lock(m_mutex);
                // Recorded before the reply is written, so a test that has seen its command finish
                // finds the request in requests(). Lines that don't decode are left out, which
                // keeps m_requests and m_lines in step.
                m_requests.push_back(*request);
                m_lines.push_back(line->toUtf8());
                // The handler is copied under the lock but called after it is released. answer()
                // takes the same non-recursive mutex and would deadlock otherwise, and a handler
                // may use the connector's own methods.
                handler = m_handler;
            }
            reply = handler ? handler(*request) : answer(*request);
        }
        UnixSocket::writeLine(fd, *reply.encodedLine());
        ::close(fd);
    }
}

} // namespace larkspan::test
