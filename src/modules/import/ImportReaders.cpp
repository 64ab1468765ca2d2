// liblarkspan-import.so: the readers of other programs' files.
#include "modules/ImportModule.h"
#include "modules/ModuleEntry.h"

namespace larkspan {

namespace ImportReaders {
// Puts the Maccy reader behind the module interface: the entry point answers one static object,
// whose method forwards to the function declared here.
ImportModule::MaccyRows readMaccy(const QString& databasePath, const ImportModule::MaccyLimits& limits);
} // namespace ImportReaders

namespace {

class Readers final : public ImportModule {
public:
    MaccyRows readMaccy(const QString& databasePath, const MaccyLimits& limits) override
    {
        return ImportReaders::readMaccy(databasePath, limits);
    }
};

} // namespace

} // namespace larkspan

LARKSPAN_MODULE_EXPORT void* larkspan_import_module(int version)
{
    static larkspan::Readers module;
    // Cast to the interface before becoming void*, because the caller converts it back to exactly
    // that type.
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::ImportModule*>(&module) : nullptr;
}
