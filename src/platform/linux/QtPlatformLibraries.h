#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace larkspan {

// The X11 display's own libraries, loaded before the application object is made. Making it loads
// Qt's xcb platform plugin, the cursor library and the input-context plugin one after the other on
// the main thread; loaded here first, they are mapped while the history is not yet being read, and
// the application object then finds them in memory. Only what Qt would load itself is loaded, from
// the folder it would load it from: whenever the choice could differ (another platform, plugins
// from elsewhere, a platform asked for on the command line) nothing is, and Qt decides as always.
namespace QtPlatformLibraries {

struct Choice {
    QProcessEnvironment environment;
    QString pluginFolder; // Qt's plugin folder
    QStringList arguments;
};

// The files and library names to load ahead, in order; empty when nothing should be.
QStringList wanted(const Choice& choice);
// Loads each one (never unloaded: Qt takes the same copies later) and says how many loaded.
int loadAhead(const QStringList& libraries);

} // namespace QtPlatformLibraries

} // namespace larkspan
