#pragma once

#include "ai/AIAction.h"
#include "store/ClipItem.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace larkspan {

class AIService;
class AppSettings;

// The second look at text captured from the screen: the notice offers to explain it or to
// translate it, and the window, which may not be open yet, carries the choice out. The notice
// stores a request here; the window takes it (once). Main thread only.
class SecondLook : public QObject {
    Q_OBJECT

public:
    enum class Kind { explain, translate };

    struct Request {
        QUuid id; // new for every request, so the same choice twice is still a change
        QString text;
        Kind kind = Kind::explain;
        bool operator==(const Request&) const = default;
    };

    using QObject::QObject;

    const std::optional<Request>& request() const { return m_request; }
    // Stores a new request for the text (replacing one no window took).
    void ask(const QString& text, Kind kind);
    // The waiting request, cleared at once so that it is carried out once.
    std::optional<Request> take();

    // "Copied text from the screen", or "Copied 3 lines from the screen" for several lines.
    static QString headline(const QString& text);
    // "Explanation · from German" when the text is in another language than English with
    // confidence 0.8 or more, else "Explanation".
    static QString explainTitle(const QString& text);
    static constexpr double languageConfidence = 0.8;

    // What the notice offers, in its order: "Explain" when the model is available and the action
    // is on; "Translate" when the model is available. Empty: no notice.
    static QList<Kind> offer(AIService& ai, const AppSettings& settings);
    static QString title(Kind kind);

    // The action a request runs as, and the entry it runs on (holding only the text, not added to
    // the history).
    static std::pair<AIActionItem, ClipItem> job(const Request& request, const QDateTime& now,
                                                 const QLocale& locale = QLocale::system());
    // Translation into the user's language, through the model.
    static AIActionItem translateAction(const QLocale& locale = QLocale::system());

Q_SIGNALS:
    void requestChanged();

private:
    std::optional<Request> m_request;
};

} // namespace larkspan
