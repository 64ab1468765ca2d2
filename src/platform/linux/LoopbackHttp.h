#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace larkspan {

// Plain HTTP/1.1 exchanges with a server on this computer, and nothing else: the host's every
// address must be a loopback address (checked on the addresses the socket then connects to, so a
// name cannot change its answer in between), no proxy is used, redirects are not followed and a
// reply may not exceed a fixed size. Everything runs on the calling thread's event loop, over the
// system's sockets (no network library is part of the program's start for it).
namespace LoopbackHttp {

struct Request {
    QByteArray method; // "GET" or "POST"
    QUrl url;          // http://host[:port]/path
    QByteArray body;   // sent as application/json when not empty
    int timeoutMs = 10000;
};

struct Reply {
    int status = 0;
    QByteArray body;
};

// The host's addresses, numeric ("127.0.0.1", "::1"); `done` is called once, on the thread of
// `context`, unless `context` is gone by then.
using Resolver = std::function<void(const QString& host, QObject* context, std::function<void(QStringList)> done)>;

// The system's resolver (getaddrinfo on a thread of its own pool).
Resolver systemResolver();

// The host is not on this computer (or resolves to an address that is not).
class NotLocal : public Error {
public:
    using Error::Error;
};
// No reply: the address is malformed, nothing listens, the reply is malformed, too large or late.
class Failed : public Error {
public:
    using Error::Error;
};
// The request's time limit passed before the whole reply was in.
class TimedOut : public Failed {
public:
    using Failed::Failed;
};

constexpr qsizetype maxReplyBytes = 1000000;

// Sends the request and gives the reply of any status; fails with NotLocal or Failed (TimedOut
// when the time limit passed; their descriptions say why, for the developer log). Cancelling the future closes the
// connection.
QFuture<Reply> send(const Request& request, const Resolver& resolver = systemResolver());

// True for a numeric address in 127.0.0.0/8, ::1 or an IPv4-mapped loopback address; false for
// anything else, names included.
bool isLoopback(const QString& address);

} // namespace LoopbackHttp

} // namespace larkspan
