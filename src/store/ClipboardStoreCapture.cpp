// Reading the pasteboard after a change.
#include "store/ClipboardStore.h"

namespace larkspan {

// Turning what another application copied into an entry (marker types, ignored applications,
// files, text clean-up, rich text, pictures) is built on the pasteboard reading that comes with
// picture capture; until then a change is noted by poll() and nothing is recorded from it.
void ClipboardStore::capture()
{
}

} // namespace larkspan
