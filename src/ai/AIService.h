#pragma once

#include "base/Clock.h"
#include "base/Error.h"
#include "pictures/TextRecognition.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace larkspan {

class LanguageModelProvider;

// An error of the model service; its description is the sentence shown to the user.
class AIError : public Error {
public:
    using Error::Error;
};

// The one door to the language model: whether AI can be used now (and the sentence when not), the
// model's answer to an instruction and a text within a time limit, and the text of a picture.
// Main thread only.
class AIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY availabilityChanged)
    // Empty when the model can be used.
    Q_PROPERTY(QString unavailableReason READ unavailableReasonText NOTIFY availabilityChanged)
    // A check asked for by checkNow() is under way.
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)

public:
    // Without a provider no model is set up.
    explicit AIService(LanguageModelProvider* provider, Clock& clock = Clock::system(), QObject* parent = nullptr);

    // Nothing when the model can be used now, else why not. Answered from an answer at most a
    // second old; an older one is answered while a fresh one is asked for in the background
    // (availabilityChanged tells when it differs). Never waits.
    std::optional<QString> unavailableReason();
    bool isAvailable() { return !unavailableReason(); }
    QString unavailableReasonText() { return unavailableReason().value_or(QString()); }

    // Asks the model afresh now, whatever the age of the last answer: the user pressed "Check
    // again". `checking` is true until that answer is in (a probe already out when asked for does
    // not count: it may have been sent before the model came or went); checked() then tells, and
    // availabilityChanged too when the answer differs.
    Q_INVOKABLE void checkNow();
    bool isChecking() const { return m_checkWanted || m_checkSent; }

    // While kept fresh (a window that shows the availability is open), the model is asked again
    // every `freshSeconds`, so what shows follows a model server that starts or stops.
    void setKeptFresh(bool fresh);
    bool isKeptFresh() const { return m_freshTimer.isActive(); }

    // The model's answer to `text` under `instructions`, as it gave it. Fails with the model's own
    // error, or with Timeout::Expired after 90 seconds (the request is then abandoned and a late
    // answer dropped). Does not look at availability: callers offer AI only when it is available.
    QFuture<QString> run(const QString& instructions, const QString& text);

    // The text that text recognition finds in a picture (encoded image data), within 10 seconds;
    // fails with "No text found in that image." when there is none.
    QFuture<QString> extractText(const QByteArray& picture);
    // How pictures are read (none: every picture fails as one without text).
    void setTextRecognition(TextRecognition::Perform perform) { m_recognize = std::move(perform); }

    // True while at least one request or picture reading runs.
    bool isWorking() const { return m_running > 0; }

    static constexpr double cacheSeconds = 1.0;
    static constexpr double freshSeconds = 2.0;
    static constexpr double timeLimitSeconds = 90.0;
    static constexpr double pictureTimeLimitSeconds = 10.0;
    static QString timeoutSentence();
    static QString noTextSentence();

Q_SIGNALS:
    void isWorkingChanged();
    void availabilityChanged();
    void checkingChanged();
    // The answer to a checkNow() is in (available or not, changed or not).
    void checked();

private:
    void refresh();
    void setAnswer(std::optional<QString> answer);
    void begin();
    void end();
    template <typename T> QFuture<T> tracked(QFuture<T> work);

    LanguageModelProvider* m_provider;
    Clock& m_clock;
    TextRecognition::Perform m_recognize;
    // The last availability answer and when it came; none before the first.
    std::optional<std::pair<QDateTime, std::optional<QString>>> m_cached;
    bool m_probing = false;
    // checkNow() was asked while a probe was out: another is sent when that one ends.
    bool m_checkWanted = false;
    // The probe out now answers a checkNow().
    bool m_checkSent = false;
    QTimer m_freshTimer;
    int m_running = 0;
};

} // namespace larkspan
