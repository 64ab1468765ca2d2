#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace larkspan {

// One of the user's own AI actions: a name and the prompt given to the model.
struct CustomAction {
    QUuid id = QUuid::createUuid();
    QString name;
    QString prompt;

    bool operator==(const CustomAction&) const = default;

    QJsonObject toJson() const;
    // "id" (a UUID in text form), "name" and "prompt" are all required.
    static std::optional<CustomAction> fromJson(const QJsonValue& value);
};

inline size_t qHash(const CustomAction& a, size_t seed = 0)
{
    return qHashMulti(seed, a.id, a.name, a.prompt);
}

// The canonical upper-case text form of an identifier, as stored.
inline QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace larkspan
