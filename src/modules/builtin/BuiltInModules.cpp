// The modules' code linked into a program (the test programs, fuzz targets and benchmarks) instead
// of opened from files: each is handed to the loader before main() runs.
#include "modules/BarcodeModule.h"
#include "modules/DocumentModule.h"
#include "modules/ImportModule.h"
#include "modules/NetworkModule.h"
#include "modules/ModuleEntry.h"
#include "modules/OcrModule.h"
#include "modules/PamModule.h"
#include "modules/SecretsModule.h"
#include "modules/TextModule.h"
#include "support/OptionalModule.h"

namespace {

[[maybe_unused]] const bool provided = [] {
    using larkspan::OptionalModule;
    OptionalModule::provide(QStringLiteral("ocr"), larkspan_ocr_module(LARKSPAN_MODULE_VERSION));
    OptionalModule::provide(QStringLiteral("barcode"), larkspan_barcode_module(LARKSPAN_MODULE_VERSION));
    OptionalModule::provide(QStringLiteral("documents"), larkspan_documents_module(LARKSPAN_MODULE_VERSION));
    OptionalModule::provide(QStringLiteral("import"), larkspan_import_module(LARKSPAN_MODULE_VERSION));
    OptionalModule::provide(QStringLiteral("pam"), larkspan_pam_module(LARKSPAN_MODULE_VERSION));
    OptionalModule::provide(QStringLiteral("secrets"), larkspan_secrets_module(LARKSPAN_MODULE_VERSION));
    OptionalModule::provide(QStringLiteral("text"), larkspan_text_module(LARKSPAN_MODULE_VERSION));
    OptionalModule::provide(QStringLiteral("network"), larkspan_network_module(LARKSPAN_MODULE_VERSION));
    return true;
}();

} // namespace
