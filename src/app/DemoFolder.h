#pragma once

#include <QString>

namespace larkspan {

// The folder of demonstration mode: private to this user (0700, owned by us), never a fixed name
// in the shared temporary folder. "larkspan-demo" in $XDG_RUNTIME_DIR when that folder is ours,
// otherwise a fresh "larkspan-demo-XXXXXX" folder in the temporary folder, made once per process.
// Emptied when `empty` is set. Empty text when no such folder could be made.
QString demoDirectory(bool empty = false);

} // namespace larkspan
