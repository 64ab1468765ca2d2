// A module for the loader's tests: its entry point counts its calls, so a test can see that the
// file was opened once however often the module is asked for.
#include "modules/ModuleEntry.h"

namespace {

struct Probe {
    int entryCalls = 0;
};

Probe probe;

} // namespace

LARKSPAN_MODULE_EXPORT void* larkspan_probe_module(int version)
{
    ++probe.entryCalls;
    return version == LARKSPAN_MODULE_VERSION ? &probe : nullptr;
}

// A module of another build: it refuses every version.
LARKSPAN_MODULE_EXPORT void* larkspan_elder_module(int)
{
    return nullptr;
}
