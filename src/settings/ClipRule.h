#pragma once

#include "base/Error.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace larkspan {

// Which kinds of entry a copy rule applies to.
enum class RuleKind { any, link, email, code, text, image, file };

QString toString(RuleKind kind); // raw value: "any", "link", …
std::optional<RuleKind> ruleKindFromString(const QString& raw);
QList<RuleKind> allRuleKinds();
QString title(RuleKind kind); // "Anything", "A link", …

// What a copy rule does with a matching copy.
enum class RuleAction { collection, pin, deleteAfter, skip, note, runShortcut };

QString toString(RuleAction action); // raw value: "collection", "pin", …
std::optional<RuleAction> ruleActionFromString(const QString& raw);
QList<RuleAction> allRuleActions();
bool needsValue(RuleAction action);     // every action but pin and skip
QString editorLabel(RuleAction action); // "Put it in collection…", …

// One copy rule of the user's list (kept in the settings, run by the store's RuleEngine on every insert).
struct ClipRule {
    QUuid id = QUuid::createUuid();
    QString name;
    bool enabled = true;
    std::optional<QString> sourceBundleID;
    std::optional<QString> sourceAppName;
    RuleKind kind = RuleKind::any;
    QString pattern;
    bool isRegex = false;
    RuleAction action = RuleAction::pin;
    QString value;

    bool operator==(const ClipRule&) const = default;

    // One-line description for the rule list, e.g. "From Mail → pin it".
    QString summary() const;

    QJsonObject toJson() const;
    // Throws ClipRule::DecodingError on a missing required key, a wrong type, a bad UUID or an
    // unknown kind/action.
    static ClipRule fromJson(const QJsonObject& object);

    class DecodingError : public Error {
    public:
        using Error::Error;
    };
};

} // namespace larkspan
