#include "support/Logging.h"

namespace larkspan {

// Warnings and above are shown by default; debug lines only when asked for.
Q_LOGGING_CATEGORY(lcFiles, "larkspan.files", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "larkspan.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCapture, "larkspan.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "larkspan.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPasting, "larkspan.pasting", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSearch, "larkspan.search", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConnector, "larkspan.connector", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSnippets, "larkspan.snippets", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModules, "larkspan.modules", QtInfoMsg)

} // namespace larkspan
