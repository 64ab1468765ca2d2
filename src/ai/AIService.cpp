#include "ai/AIService.h"

#include "base/ContinueOn.h"
#include "base/Once.h"
#include "base/Timeout.h"
#include "platform/LanguageModelProvider.h"

#include <QPointer>

#include <utility>

namespace larkspan {

namespace {

QString notSetUpSentence()
{
    return QStringLiteral("No local AI model is set up.");
}

// Until the first answer of the server arrives.
QString notAnsweringSentence()
{
    return QStringLiteral("The local AI model isn't answering.");
}

} // namespace

AIService::AIService(LanguageModelProvider* provider, Clock& clock, QObject* parent)
    : QObject(parent), m_provider(provider), m_clock(clock)
{
    m_freshTimer.setInterval(int(freshSeconds * 1000));
    connect(&m_freshTimer, &QTimer::timeout, this, &AIService::refresh);
    refresh();
}

QString AIService::timeoutSentence()
{
    return QStringLiteral("The on-device model took too long to answer. Try again in a moment.");
}

QString AIService::noTextSentence()
{
    return QStringLiteral("No text found in that image.");
}

std::optional<QString> AIService::unavailableReason()
{
    if (!m_cached || m_cached->first.msecsTo(m_clock.now()) >= qint64(cacheSeconds * 1000))
        refresh();
    if (!m_cached)
        return m_provider ? notAnsweringSentence() : notSetUpSentence();
    return m_cached->second;
}

void AIService::checkNow()
{
    const bool wasChecking = isChecking();
    if (m_probing) {
        m_checkWanted = true;
    } else {
        m_checkSent = true;
        refresh();
    }
    // Without a provider the answer came at once.
    if (wasChecking != isChecking())
        Q_EMIT checkingChanged();
}

void AIService::setKeptFresh(bool fresh)
{
    // Without a provider the answer never changes.
    if (fresh == m_freshTimer.isActive() || (fresh && !m_provider))
        return;
    if (fresh) {
        m_freshTimer.start();
        refresh();
    } else {
        m_freshTimer.stop();
    }
}

void AIService::refresh()
{
    if (!m_provider) {
        const bool answersCheck = std::exchange(m_checkSent, false);
        setAnswer(notSetUpSentence());
        if (answersCheck)
            Q_EMIT checked();
        return;
    }
    if (m_probing)
        return;
    m_probing = true;
    // A probe that fails or is dropped counts as no answer, and never leaves the next one waiting
    // (one answered already is taken at once).
    continueOnAnyEnd(this, m_provider->unavailableReason(), [this](QFuture<std::optional<QString>> done) {
        std::optional<QString> answer = notAnsweringSentence();
        try {
            if (!done.isCanceled() && done.resultCount() > 0)
                answer = done.result();
        } catch (...) {
        }
        m_probing = false;
        const bool answersCheck = std::exchange(m_checkSent, false);
        setAnswer(std::move(answer));
        if (m_checkWanted) {
            // The check asked for while this probe was out gets one of its own.
            m_checkWanted = false;
            m_checkSent = true;
            refresh();
            return;
        }
        if (answersCheck) {
            Q_EMIT checkingChanged();
            Q_EMIT checked();
        }
    });
}

void AIService::setAnswer(std::optional<QString> answer)
{
    const bool changed = !m_cached || m_cached->second != answer;
    m_cached = std::make_pair(m_clock.now(), std::move(answer));
    if (changed)
        Q_EMIT availabilityChanged();
}

void AIService::begin()
{
    if (m_running++ == 0)
        Q_EMIT isWorkingChanged();
}

void AIService::end()
{
    if (--m_running == 0)
        Q_EMIT isWorkingChanged();
}

// Counts the work as running until it ends, however it ends, and gives its end back on this thread
// (a cancelled one as the service not answering).
template <typename T> QFuture<T> AIService::tracked(QFuture<T> work)
{
    begin();
    QPointer<AIService> self(this);
    const auto endOnce = once([self] {
        if (self)
            self->end();
    });
    return continueOnAnyEnd(this, work, [endOnce](QFuture<T> done) -> T {
        endOnce();
        try {
            if (done.isCanceled()) {
                done.waitForFinished(); // passes the work's error on
                throw AIError(notAnsweringSentence());
            }
            return done.result();
        } catch (const LanguageModelProvider::TimedOut&) {
            // The provider's own limit is the same 90 s (it may pass first, having started later or
            // on another clock): its time-out reads as the service's.
            throw Timeout::Expired(timeoutSentence());
        }
    });
}

static_assert(LanguageModelProvider::kLongestRequestMs <= AIService::timeLimitSeconds * 1000,
              "a provider's request may not outlive the service's limit");

QFuture<QString> AIService::run(const QString& instructions, const QString& text)
{
    if (!m_provider)
        return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(AIError(notSetUpSentence())));
    LanguageModelProvider* provider = m_provider;
    return tracked(Timeout::run(
        timeLimitSeconds, timeoutSentence(),
        [provider, instructions, text] { return provider->respond(instructions, text); }, m_clock));
}

QFuture<QString> AIService::extractText(const QByteArray& picture)
{
    TextRecognition::Perform perform = m_recognize;
    if (!perform)
        perform = [](const QByteArray&, bool) { return QList<TextObservation>{}; };
    QFuture<QString> reading = continueOn(
        this, TextRecognition::text(picture, pictureTimeLimitSeconds, false, std::move(perform)), [](QString text) {
            if (text.trimmed().isEmpty())
                throw AIError(noTextSentence());
            return text;
        });
    return tracked(reading);
}

} // namespace larkspan
