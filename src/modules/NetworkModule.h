#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <functional>

namespace larkspan {

// Documents fetched over HTTPS (liblarkspan-network.so: Qt Network with its TLS back end, Kerberos,
// libproxy …). See modules/ModuleEntry.h.
class NetworkModule {
public:
    struct Download {
        enum class Result {
            done,
            failed,   // not reached, refused, aborted or timed out
            tooLarge, // more than the limit arrived
        };
        Result result = Result::failed;
        QByteArray body; // when done: at most the limit
    };

    // Starts a GET of `url` (https://, or file:// for a local document) on the calling thread's
    // event loop: no redirect to a less safe address is followed, it gives up after `timeoutMs`
    // without progress, and stops as soon as more than `maxBytes` arrived. `done` is called once, on
    // the calling thread, unless the answered object is deleted first, which abandons the download;
    // the object deletes itself once `done` was called.
    virtual QObject* get(const QUrl& url, int timeoutMs, qint64 maxBytes, std::function<void(Download)> done) = 0;

protected:
    ~NetworkModule() = default;
};

} // namespace larkspan

// Answers a larkspan::NetworkModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_network_module(int version);
