#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace larkspan {

// What the automation interface on the session bus hands the application, and what it answers,
// in plain values: the bus layer knows nothing of the history.
// The longest argument each method takes, in UTF-16 code units. A call with a longer one is
// refused at once, before anything else is asked or held: the bus delivers messages of up to
// 128 MiB from any local program.
namespace IntentBusLimits {
// A text to add: the history records texts of up to 500,000 characters; this is that many of
// four code units each (the intent itself counts the characters).
constexpr qsizetype kText = 2'000'000;
// A search query, a collection name, a snippet search text.
constexpr qsizetype kShortText = 4'096;
// A snippet identifier (a UUID is 36; with braces 38); longer ones name no snippet.
constexpr qsizetype kId = 64;
// Snippet identifiers in one call.
constexpr qsizetype kIds = 1'000;

inline QString textTooLong()
{
    return QStringLiteral("That text is too long for your Larkspan history.");
}
inline QString searchTooLong()
{
    return QStringLiteral("That is too long for Larkspan to look for.");
}
// What the intent says of an identifier that names no snippet.
inline QString noSuchSnippet()
{
    return QStringLiteral("That snippet isn't in Larkspan any more.");
}
inline QString tooManySnippets()
{
    return QStringLiteral("That asks Larkspan for too many snippets at once.");
}
} // namespace IntentBusLimits

struct IntentBusCall {
    QString method; // the bus method's name
    QString text;
    qint64 number = 0;
    QStringList ids;
    qint64 callerPid = 0; // the calling connection's process; 0: not known
    QString connection;   // the calling connection's unique name on the bus
    // The process behind the connection is no longer the one that made it (or that made its first
    // call): it became another program, or its id is another process's now.
    bool callerChanged = false;
};

struct IntentBusEntity {
    QString id;
    QString keyword;
    QString folder; // empty: none
    bool operator==(const IntentBusEntity&) const = default;
};

struct IntentBusShortcut {
    QString method;
    QString shortTitle;
    QStringList phrases;
    QString iconName;
    bool operator==(const IntentBusShortcut&) const = default;
};

struct IntentBusReply {
    std::optional<QString> error; // the whole sentence shown to the user
    std::variant<std::monostate, QString, QStringList, QList<IntentBusEntity>, QList<IntentBusShortcut>> value;
};

class IntentHandler {
public:
    virtual ~IntentHandler() = default;
    // Answers once, on the main thread; possibly much later (while the user is asked).
    virtual void perform(const IntentBusCall& call, std::function<void(IntentBusReply)> reply) = 0;
};

} // namespace larkspan
