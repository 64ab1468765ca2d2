#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {

// Asks the user for the values of named fields (a snippet's) in a dialog of its own.
class FieldPrompter {
public:
    virtual ~FieldPrompter() = default;
    // `done` is called once, on the main thread, with a value for every name, or nothing when the
    // dialog was cancelled or could not show.
    virtual void askFields(const QStringList& names,
                           std::function<void(std::optional<QHash<QString, QString>>)> done) = 0;
};

} // namespace larkspan
