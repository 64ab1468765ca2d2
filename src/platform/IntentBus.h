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
struct IntentBusCall {
    QString method; // the bus method's name
    QString text;
    qint64 number = 0;
    QStringList ids;
    qint64 callerPid = 0; // the calling connection's process; 0: not known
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
