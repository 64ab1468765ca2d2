#pragma once

#include "privacy/AppIdentity.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// One warning of the paste guard.
struct GuardWarning {
    enum class Kind { pipeToShell, encodedCommand, scriptRunner, hiddenCharacters, instructionsForAI };

    Kind kind = Kind::hiddenCharacters;
    QString headline; // one sentence that explains the risk
    QString detail;   // the piece of the text that set the rule off (see PasteGuard::warnings)
    bool operator==(const GuardWarning&) const = default;
};

// Looks at a text just before it is pasted into a terminal or an AI application. Pure functions over
// constant tables; safe from any thread.
namespace PasteGuard {

// The warnings for one paste, at most one of each kind, in kind order. `source` and `destination` are
// application identities; only terminal destinations and AI destinations get warnings. Command and AI
// rules are off for text copied from a trusted source (an editor or a terminal); hidden characters are
// always reported. Every detail is shown to the user, so its control, bidirectional and invisible
// characters are written out as visible marks (madeVisible); the detail of a decoded payload is
// "decodes to: " and the decoded text made visible.
QList<GuardWarning> warnings(const QString& text, const std::optional<QString>& source,
                             const std::optional<QString>& destination, bool destinationIsAI);

// Terminal emulators (TerminalEmulators::identities()).
const AppIdentitySet& terminalApps();
// Terminals and code or text editors.
const AppIdentitySet& trustedSources();

// "decodes to: " and the payload of a matched echo-into-base64 command, or absent when the payload is
// not strictly valid padded Base64 of non-empty UTF-8.
std::optional<QString> decoded(const QString& matched);

// The text with control characters shown as their control pictures (␊ for a line feed) and C1
// controls, bidirectional controls, line and paragraph separators and invisible characters as "<U+XXXX>".
QString madeVisible(QStringView text);

} // namespace PasteGuard

} // namespace larkspan
