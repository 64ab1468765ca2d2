/*
 * Answers text requests through a model server on this computer and turns failures into sentences
 * for the user. The constructor settles the address once; the availability probe fetches the model
 * list and remembers its first entry; a request settles the model name, probing if it has none,
 * and then sends the chat exchange. The remembered model and the last probe problem are members
 * that only the continuations bound to this object change, while the worker thread sees nothing
 * but the reply.
 */
#include "platform/linux/OpenAICompatibleProvider.h"
#include "platform/linux/Logging.h"
#include "platform/linux/OpenAIChat.h"

#include "base/ContinueOn.h"
#include "base/Error.h"

#include <QFutureWatcher>
#include <QPromise>

#include <memory>

namespace larkspan {

namespace {

// An early refusal travels as an exception in a finished future, so callers handle it the same way
// as a failure that comes later.
template <typename T> QFuture<T> failed(const QString& sentence)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(Error(sentence)));
}

// The sentence for a failed exchange; the reason goes to the developer log, or to `reason` when
// the caller logs it itself.
QString sentenceFor(const std::exception_ptr& error, QString* reason = nullptr)
{
    // Rethrowing lets the catch clauses sort the error by type. A non-local address is logged here
    // even when `reason` is given, and leaves `reason` untouched; an exception of an unknown type
    // gives the general sentence without a log line.
    try {
        std::rethrow_exception(error);
    } catch (const LoopbackHttp::NotLocal& e) {
        qCWarning(lcAIServer) << "refused:" << e.errorDescription();
        return OpenAICompatibleProvider::notLocalSentence();
    } catch (const Error& e) {
        if (reason)
            *reason = e.errorDescription();
        else
            qCInfo(lcAIServer) << "no answer:" << e.errorDescription();
    } catch (...) {
    }
    return OpenAICompatibleProvider::notAnsweringSentence();
}

} // namespace

OpenAICompatibleProvider::OpenAICompatibleProvider(Setup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_resolver(LoopbackHttp::systemResolver())
{
    m_setup.address = m_setup.address.trimmed();
    m_setup.model = m_setup.model.trimmed();
    // An address that cannot be used leaves m_root empty while m_setup.address is not. Later calls
    // rely on that difference to tell a bad address from none, so they test the address first.
    if (!m_setup.address.isEmpty())
        m_root = OpenAIChat::apiRoot(m_setup.address);
}

QString OpenAICompatibleProvider::notSetUpSentence()
{
    return QStringLiteral("No local AI model is set up.");
}

QString OpenAICompatibleProvider::notAnsweringSentence()
{
    return QStringLiteral("The local AI model isn't answering.");
}

QString OpenAICompatibleProvider::notLocalSentence()
{
    return QStringLiteral("The AI address must be on this computer.");
}

QString OpenAICompatibleProvider::badAddressSentence()
{
    return QStringLiteral("The AI address must be an http:// address on this computer.");
}

QString OpenAICompatibleProvider::tookTooLongSentence()
{
    return QStringLiteral("The local AI model took too long to answer.");
}

QString OpenAICompatibleProvider::tooLongSentence()
{
    return QStringLiteral("That text is too long for the on-device model.");
}

QFuture<std::optional<QString>> OpenAICompatibleProvider::unavailableReason()
{
    using Answer = std::optional<QString>;
    if (m_setup.address.isEmpty())
        return QtFuture::makeReadyFuture<Answer>(notSetUpSentence());
    if (!m_root)
        return QtFuture::makeReadyFuture<Answer>(badAddressSentence());
    const LoopbackHttp::Request request{
        "GET", OpenAIChat::endpoint(*m_root, QStringLiteral("models")), {}, probeTimeoutMs};
    // The list may be large (a server can list tens of thousands of models): it is read on a
    // worker thread, and only the answer comes back to this one.
    struct Listing {
        std::optional<QString> failure;
        QString reason; // why the server did not answer
        int status = 0;
        QStringList models;
    };
    // The continuation takes the future rather than the reply, so it also runs when the exchange
    // failed and can turn the exception into plain fields. It captures nothing of this object,
    // because it runs on another thread.
    QFuture<Listing> listed =
        LoopbackHttp::send(request, m_resolver).then(QtFuture::Launch::Async, [](QFuture<LoopbackHttp::Reply> done) {
            Listing listing;
            try {
                const LoopbackHttp::Reply reply = done.result();
                listing.status = reply.status;
                if (reply.status == 200)
                    listing.models = OpenAIChat::modelIds(reply.body);
            } catch (...) {
                listing.failure = sentenceFor(std::current_exception(), &listing.reason);
            }
            return listing;
        });
    return continueOn(this, listed, [this](const Listing& listing) -> Answer {
        // Availability is asked every few seconds: a server that stays away is logged once, not on
        // every probe.
        if (!listing.reason.isEmpty() && listing.reason != m_probeProblem)
            qCInfo(lcAIServer) << "no answer:" << listing.reason;
        // Stored even when empty, so a problem is logged again once the server has replied in
        // between: refused, refused, replied, refused gives two log lines.
        m_probeProblem = listing.reason;
        if (listing.failure)
            return listing.failure;
        if (listing.status == 200) {
            // value(0) is an empty string for an empty list, so a server that no longer lists
            // anything clears the model remembered earlier. A model named in the setup counts as
            // available without being looked for in the list.
            m_listedModel = listing.models.value(0);
            if (!m_setup.model.isEmpty() || !m_listedModel.isEmpty())
                return std::nullopt;
            return notSetUpSentence();
        }
        // A server without the list still serves the model it was told to use.
        if (listing.status == 404 && !m_setup.model.isEmpty())
            return std::nullopt;
        qCInfo(lcAIServer) << "the model list answered with status" << listing.status;
        return notAnsweringSentence();
    });
}

QFuture<QString> OpenAICompatibleProvider::modelName()
{
    // The configured name wins without asking the server. Otherwise a remembered name saves a
    // probe and stays in use until a later probe replaces it.
    if (!m_setup.model.isEmpty())
        return QtFuture::makeReadyFuture(m_setup.model);
    if (!m_listedModel.isEmpty())
        return QtFuture::makeReadyFuture(m_listedModel);
    return continueOn(this, unavailableReason(), [this](std::optional<QString> reason) -> QString {
        // The probe's sentence becomes the exception of this future, and respond() passes its text
        // on to the caller.
        if (reason)
            throw Error(*reason);
        return m_listedModel.isEmpty() ? m_setup.model : m_listedModel;
    });
}

QFuture<QString> OpenAICompatibleProvider::respond(const QString& instructions, const QString& text)
{
    if (m_setup.address.isEmpty())
        return failed<QString>(notSetUpSentence());
    if (!m_root)
        return failed<QString>(badAddressSentence());

    // The caller's future; cancelling it drops whichever exchange is running.
    struct Job {
        QPromise<QString> promise;
        QFuture<LoopbackHttp::Reply> exchange;
        bool finished = false;
        void fail(const QString& sentence) { fail(std::make_exception_ptr(Error(sentence))); }
        void fail(std::exception_ptr error)
        {
            if (std::exchange(finished, true))
                return;
            promise.setException(error);
            promise.finish();
        }
        void succeed(const QString& answer)
        {
            if (std::exchange(finished, true))
                return;
            promise.addResult(answer);
            promise.finish();
        }
    };
    auto job = std::make_shared<Job>();
    job->promise.start();
    QFuture<QString> result = job->promise.future();
    // The watcher is how a cancel by the caller is noticed here. Its signals are connected before
    // setFuture(), so none can be missed.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::canceled, this, [job] {
        // While the model name is still being looked up there is no exchange to cancel; setting
        // `finished` then keeps the chat request from being sent.
        job->exchange.cancel();
        if (!std::exchange(job->finished, true))
            job->promise.finish();
    });
    connect(watcher, &QFutureWatcher<QString>::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(result);

    const QUrl url = OpenAIChat::endpoint(*m_root, QStringLiteral("chat/completions"));
    // The time limit and the resolver are copied now, so changing them while the model name is
    // looked up does not affect this request.
    const int timeoutMs = requestTimeoutMs;
    const LoopbackHttp::Resolver resolver = m_resolver;
    continueOn(this, modelName(), [this, job, url, timeoutMs, resolver, instructions, text](QFuture<QString> model) {
        if (job->finished)
            return;
        QString name;
        try {
            name = model.result();
        } catch (const Error& e) {
            return job->fail(e.errorDescription());
        } catch (...) {
            return job->fail(notAnsweringSentence());
        }
        const LoopbackHttp::Request request{"POST", url, OpenAIChat::requestBody(name, instructions, text), timeoutMs};
        // Kept in the job so that a cancel from here on reaches the running exchange.
        job->exchange = LoopbackHttp::send(request, resolver);
        continueOn(this, job->exchange, [job](QFuture<LoopbackHttp::Reply> done) {
            LoopbackHttp::Reply reply;
            try {
                reply = done.result();
            } catch (const LoopbackHttp::TimedOut& e) {
                qCInfo(lcAIServer) << "no answer:" << e.errorDescription();
                // A time-out keeps a type of its own, which lets the caller tell it from a server
                // that does not answer.
                return job->fail(std::make_exception_ptr(TimedOut(tookTooLongSentence())));
            } catch (...) {
                return job->fail(sentenceFor(std::current_exception()));
            }
            // Tested before the status, so a complaint about the text's length gets its own
            // sentence whatever status it came with.
            if (OpenAIChat::isContextLengthError(reply.body))
                return job->fail(tooLongSentence());
            if (reply.status != 200) {
                qCInfo(lcAIServer) << "the chat request answered with status" << reply.status;
                return job->fail(notAnsweringSentence());
            }
            const std::optional<QString> answer = OpenAIChat::replyText(reply.body);
            if (!answer) {
                qCInfo(lcAIServer) << "the chat reply holds no message";
                return job->fail(notAnsweringSentence());
            }
            job->succeed(*answer);
        });
    });
    return result;
}

} // namespace larkspan
