#include "pasting/SafePasteEvents.h"

namespace larkspan {

SafePasteEvents& SafePasteEvents::shared()
{
    static SafePasteEvents* events = new SafePasteEvents();
    return *events;
}

} // namespace larkspan
