#pragma once

#include "base/Error.h"
#include "platform/LanguageModelProvider.h"

#include <QList>
#include <QPair>
#include <QPromise>

#include <memory>

namespace larkspan::test {

// A language model that answers when the test says so. Availability is answered at once with
// `reason`, or held until `answerProbe` when `holdProbes` is set.
class FakeLanguageModel : public LanguageModelProvider {
public:
    std::optional<QString> reason;
    bool holdProbes = false;
    int probes = 0;
    QList<QPair<QString, QString>> requests; // instructions, text

    QFuture<std::optional<QString>> unavailableReason() override
    {
        ++probes;
        if (!holdProbes)
            return QtFuture::makeReadyFuture(reason);
        auto probe = std::make_shared<QPromise<std::optional<QString>>>();
        probe->start();
        m_probes << probe;
        return probe->future();
    }

    QFuture<QString> respond(const QString& instructions, const QString& text) override
    {
        requests << qMakePair(instructions, text);
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        m_pending << promise;
        return promise->future();
    }

    void answerProbe(int index, std::optional<QString> answer)
    {
        m_probes[index]->addResult(answer);
        m_probes[index]->finish();
    }
    void answer(int index, const QString& text)
    {
        m_pending[index]->addResult(text);
        m_pending[index]->finish();
    }
    void fail(int index, const QString& sentence) { fail(index, std::make_exception_ptr(Error(sentence))); }
    void fail(int index, std::exception_ptr error)
    {
        m_pending[index]->setException(error);
        m_pending[index]->finish();
    }
    // Ends a request without an answer or an error, as a provider that gives up on it does.
    void drop(int index)
    {
        m_pending[index]->future().cancel();
        m_pending[index]->finish();
    }
    bool wasCancelled(int index) const { return m_pending[index]->isCanceled(); }

private:
    QList<std::shared_ptr<QPromise<std::optional<QString>>>> m_probes;
    QList<std::shared_ptr<QPromise<QString>>> m_pending;
};

} // namespace larkspan::test
