#pragma once

#include "support/AppPaths.h"

#include <QString>

namespace larkspan {

// The folders of this run, ready to be written: in demonstration mode its private folder (after
// the fallback folders earlier runs left behind are removed; programs the application starts find
// its socket through the environment), else the user's own, private, without the temporaries of
// writes a kill cut short (the history store removes its own).
AppPaths runPaths(bool demo);

// The folder of demonstration mode: private to this user (0700, owned by us), never a fixed name
// in the shared temporary folder. "larkspan-demo" in $XDG_RUNTIME_DIR when that folder is ours,
// otherwise a fresh "larkspan-demo-<pid>-XXXXXX" folder in the temporary folder, made once per
// process. Emptied when `empty` is set. Empty text when no such folder could be made.
QString demoDirectory(bool empty = false);

// Makes such a folder now, with `runtimeDir` standing for $XDG_RUNTIME_DIR and `tempDir` for the
// temporary folder (what demoDirectory() does once per process).
QString makeDemoDirectory(const QString& runtimeDir, const QString& tempDir);

// True when `path` is a real folder (not a link) owned by this user and closed to everyone else.
bool isPrivateFolder(const QString& path);

// Removes the fallback folders in `tempDir` that earlier runs of ours left behind: private folders
// of this user whose name carries the id of a process that no longer runs. Folders of running
// demonstrations, of other users and links are left alone. The number removed.
int removeStaleDemoDirectories(const QString& tempDir);

// True when `folder` is a fallback folder (one run's own, in the temporary folder), which the run
// removes when it ends; the runtime folder stays and is emptied by the next start.
bool isFallbackDemoDirectory(const QString& folder);

// Removes demoDirectory() when it is a fallback folder, on destruction. Made before the services
// that write into the folder, so it runs after they are gone.
class DemoDirectoryRemoval {
public:
    explicit DemoDirectoryRemoval(bool active) : m_active(active) { }
    ~DemoDirectoryRemoval();
    DemoDirectoryRemoval(const DemoDirectoryRemoval&) = delete;
    DemoDirectoryRemoval& operator=(const DemoDirectoryRemoval&) = delete;

private:
    bool m_active;
};

} // namespace larkspan
