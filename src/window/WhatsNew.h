#pragma once

#include "window/WindowTypes.h"

#include <QMap>
#include <QString>

#include <optional>

namespace larkspan {

// The release notes shown once after an update, and the rule that decides when one is due.
// The newest note is keyed to this program's own version, so the note of the version running is
// the one that shows; older notes keep the numbers they were written for.
namespace WhatsNew {

// The notes by version key, built once.
const QMap<QString, ReleaseNote>& notes();
// The key of the newest note (the program's version, reduced by key()).
QString newestKey();
// The first two non-empty pieces of the version between dots, joined by a dot: "1..7.4" gives "1.7".
QString key(const QString& version);
// The note to show now: none when the version seen has the same key as the current one, when
// nothing was seen and the welcome was not done (a new user), or when the table has no note for
// the current version.
std::optional<ReleaseNote> note(const std::optional<QString>& seen, const QString& current, bool hasSeenWelcome);

} // namespace WhatsNew

} // namespace larkspan
