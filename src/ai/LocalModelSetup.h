#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace larkspan {

class DefaultsStore;

// Where the local model server is and which model it should use: each from the environment
// (LARKSPAN_AI_URL, LARKSPAN_AI_MODEL) when it is set there, else from the settings file's keys
// aiServerURL and aiModel. An empty address means no server is set up; an empty model means the
// first model the server lists.
namespace LocalModelSetup {

struct Choice {
    QString address;
    QString model;
    bool operator==(const Choice&) const = default;
};

inline constexpr char addressVariable[] = "LARKSPAN_AI_URL";
inline constexpr char modelVariable[] = "LARKSPAN_AI_MODEL";
inline constexpr char addressKey[] = "aiServerURL";
inline constexpr char modelKey[] = "aiModel";

Choice resolve(const QProcessEnvironment& environment, const DefaultsStore& settings);

} // namespace LocalModelSetup

} // namespace larkspan
