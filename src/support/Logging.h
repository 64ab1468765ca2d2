#pragma once

#include <QLoggingCategory>

// Developer logs of the core, one category per area. They are for whoever runs the program from a
// terminal (QT_LOGGING_RULES="larkspan.*.debug=true"); what the user should see of a problem goes
// to the event log (support/EventLog) instead.
namespace larkspan {

Q_DECLARE_LOGGING_CATEGORY(lcFiles)     // larkspan.files: sealed files, folders, the storage key
Q_DECLARE_LOGGING_CATEGORY(lcStore)     // larkspan.store: the history and its files
Q_DECLARE_LOGGING_CATEGORY(lcCapture)   // larkspan.capture: reading the clipboard
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // larkspan.settings
Q_DECLARE_LOGGING_CATEGORY(lcPasting)   // larkspan.pasting: the paste road and typing out
Q_DECLARE_LOGGING_CATEGORY(lcSearch)    // larkspan.search: search, the meaning index, the desktop feed
Q_DECLARE_LOGGING_CATEGORY(lcConnector) // larkspan.connector: the local API and its clients
Q_DECLARE_LOGGING_CATEGORY(lcSnippets)  // larkspan.snippets: the snippet store, import and expansion
Q_DECLARE_LOGGING_CATEGORY(lcModules)   // larkspan.modules: the optional modules opened on first use

} // namespace larkspan
