#pragma once

#include "cli/Console.h"

#include <QString>
#include <QStringList>

namespace larkspan::cli {

// The usage text, printed for no command, "--help" and "help".
extern const QString usage;

// Where larkspan-cli is installed; `setup` names it only when the running program cannot be found.
QString installedPath();
// Where the running program's file is, links resolved; what `setup` names when the program was
// not started by an absolute path.
QString runningPath();

// Runs one invocation of larkspan-cli. `arguments` holds the program's own name first, as argv
// does. Returns the exit status: 0 on success, 1 after a failure message on standard error.
int run(const QStringList& arguments, Console& console);

// A whole decimal integer (optional sign, digits only, within the 64-bit range), or none.
std::optional<qint64> parseInteger(const QString& text);

} // namespace larkspan::cli
