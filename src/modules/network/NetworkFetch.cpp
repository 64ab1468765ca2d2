// Documents fetched over HTTPS, in liblarkspan-network.so.
#include "modules/ModuleEntry.h"
#include "modules/NetworkModule.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace larkspan {

namespace {

class NetworkFetch final : public NetworkModule {
public:
    QObject* get(const QUrl& url, int timeoutMs, qint64 maxBytes, std::function<void(Download)> done) override
    {
        // Deleting the download deletes its manager and with it the reply, which aborts.
        auto* download = new QObject;
        auto* manager = new QNetworkAccessManager(download);
        QNetworkRequest request(url);
        request.setTransferTimeout(timeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = manager->get(request);
        // Told by the progress, not by the reply's error: a local file is read whole before its
        // progress is told, and aborting it then leaves no error, only a closed reply.
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::downloadProgress, download,
                         [reply, maxBytes, tooLarge](qint64 received, qint64) {
                             if (received > maxBytes && !*tooLarge) {
                                 *tooLarge = true;
                                 reply->abort();
                             }
                         });
        QObject::connect(
            reply, &QNetworkReply::finished, download, [download, reply, maxBytes, tooLarge, done = std::move(done)] {
                Download result;
                if (*tooLarge) {
                    result.result = Download::Result::tooLarge;
                } else if (reply->error() == QNetworkReply::NoError) {
                    result.body = reply->read(maxBytes + 1);
                    result.result = result.body.size() > maxBytes ? Download::Result::tooLarge : Download::Result::done;
                    if (result.result == Download::Result::tooLarge)
                        result.body.clear();
                }
                download->deleteLater();
                done(std::move(result));
            });
        return download;
    }
};

} // namespace

} // namespace larkspan

LARKSPAN_MODULE_EXPORT void* larkspan_network_module(int version)
{
    static larkspan::NetworkFetch module;
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::NetworkModule*>(&module) : nullptr;
}
