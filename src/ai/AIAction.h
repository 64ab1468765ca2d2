#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The built-in AI actions, in the order of every list of actions. The raw value is the action's id,
// its title and the word stored in the settings.
enum class AIAction { summarize, cleanUp, translate, extractText, explain };

QString toString(AIAction action);
// One of the five titles exactly; anything else makes no action.
std::optional<AIAction> aiActionFromString(const QString& raw);
QList<AIAction> allAIActions();
// The fixed instructions given to the model; empty for extractText, which reads picture text.
QString instructions(AIAction action);

// One action as offered for an entry.
struct AIActionItem {
    QString id;
    QString title;
    QString instructions;
    bool isForImages = false;

    bool operator==(const AIActionItem&) const = default;

    static AIActionItem builtIn(AIAction action);
};

inline size_t qHash(const AIActionItem& item, size_t seed = 0)
{
    return qHashMulti(seed, item.id, item.title, item.instructions, item.isForImages);
}

} // namespace larkspan
