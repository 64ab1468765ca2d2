#pragma once

#include <QString>

namespace larkspan {

// The folder of demonstration mode: private to this user (0700, owned by us), never a fixed name
// in the shared temporary folder. "larkspan-demo" in $XDG_RUNTIME_DIR when that folder is ours,
// otherwise a fresh "larkspan-demo-XXXXXX" folder in the temporary folder, made once per process.
// Emptied when `empty` is set. Empty text when no such folder could be made.
QString demoDirectory(bool empty = false);

// Makes such a folder now, with `runtimeDir` standing for $XDG_RUNTIME_DIR and `tempDir` for the
// temporary folder (what demoDirectory() does once per process).
QString makeDemoDirectory(const QString& runtimeDir, const QString& tempDir);

// True when `path` is a real folder (not a link) owned by this user and closed to everyone else.
bool isPrivateFolder(const QString& path);

} // namespace larkspan
