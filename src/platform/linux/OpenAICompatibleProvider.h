#pragma once

#include "platform/LanguageModelProvider.h"
#include "platform/linux/LoopbackHttp.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace larkspan {

// The language model of a local model server that speaks the OpenAI-compatible API (llama.cpp's
// server, Ollama, LM Studio …) at an address on this computer. The model is the one named, else
// the first the server lists. Main thread only.
class OpenAICompatibleProvider : public QObject, public LanguageModelProvider {
    Q_OBJECT

public:
    struct Setup {
        QString address; // empty: no server is set up
        QString model;   // empty: the first model the server lists
    };

    explicit OpenAICompatibleProvider(Setup setup, QObject* parent = nullptr);

    QFuture<std::optional<QString>> unavailableReason() override;
    QFuture<QString> respond(const QString& instructions, const QString& text) override;

    // Tests answer name look-ups themselves.
    void setResolver(LoopbackHttp::Resolver resolver) { m_resolver = std::move(resolver); }
    // The longest a request may take before it is given up on its own, failing with
    // LanguageModelProvider::TimedOut.
    int requestTimeoutMs = kLongestRequestMs;
    int probeTimeoutMs = 5000;

    static QString notSetUpSentence();
    static QString notAnsweringSentence();
    static QString notLocalSentence();
    static QString badAddressSentence();
    static QString tooLongSentence();
    static QString tookTooLongSentence();

private:
    QFuture<QString> modelName();

    Setup m_setup;
    std::optional<QUrl> m_root;
    QString m_listedModel;  // the first model of the last list the server gave
    QString m_probeProblem; // why the last availability probe got no answer (empty: it did)
    LoopbackHttp::Resolver m_resolver;
};

} // namespace larkspan
