#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace larkspan {

// The parts of the OpenAI-compatible HTTP API that local model servers (llama.cpp's server,
// Ollama, LM Studio …) share: the model list and chat completions. Pure functions over bytes.
namespace OpenAIChat {

// The server's API root from the address the user gave ("http://127.0.0.1:8080" or the same with
// "/v1"): nothing unless it is an http:// address with a host and without query or fragment.
std::optional<QUrl> apiRoot(const QString& address);
// The root's "models" or "chat/completions" endpoint.
QUrl endpoint(const QUrl& root, const QString& name);

// One conversation without history: the instructions as the system message, the text as the
// user's; no sampling option is set, so the server's defaults apply.
QByteArray requestBody(const QString& model, const QString& instructions, const QString& text);

// The first choice's message content of a completion; nothing when the reply has none.
std::optional<QString> replyText(const QByteArray& body);
// The identifiers of the served models, in the server's order, each once, at most kMaxModelIds
// (only the first is ever used; a server may list tens of thousands).
constexpr qsizetype kMaxModelIds = 256;
QStringList modelIds(const QByteArray& body);
// True when an error reply says the text does not fit the model's context window.
bool isContextLengthError(const QByteArray& body);

} // namespace OpenAIChat

} // namespace larkspan
