#pragma once

#include "store/ClipItem.h"
#include "settings/ClipRule.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace larkspan {

// The stateless operations that run the user's copy rules on an entry being inserted.
namespace RuleEngine {

// Changes `item` in place as the matching rules say. Returns false when a "skip" rule matched: the
// copy is not to be recorded. Only "skip" acts on a copy that merges into an existing entry
// (`isNew` false) or on a secret entry.
bool apply(const QList<ClipRule>& rules, ClipItem& item, bool isNew, const QDateTime& now);

// Names of the automations to run with the entry's text, in rule order (empty for secrets,
// pictures and files).
QStringList shortcuts(const QList<ClipRule>& rules, const ClipItem& item);

// Whether one rule applies to the entry.
bool matches(const ClipRule& rule, const ClipItem& item);

// Helpers shared with the rule editor.
QString trimmedValue(const QString& value);                // spaces (Zs) and tabs off both ends
std::optional<qint64> wholeNumber(const QString& trimmed); // "+4", "-2", "12"; nothing else
bool compiles(const QString& pattern, bool caseInsensitive);
// Whether the rule editor may save the rule: a value where the action needs one, a whole number of
// hours of at least 1 for "delete after", and a pattern that compiles when it is a regular expression.
bool isComplete(const ClipRule& rule);

} // namespace RuleEngine

} // namespace larkspan
