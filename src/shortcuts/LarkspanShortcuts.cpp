/*
 * Supplies the fixed table that pairs intents with the phrases, title and icon they are offered
 * under; nothing is looked up or run here.
 */
#include "shortcuts/LarkspanShortcuts.h"

namespace larkspan::LarkspanShortcuts {

QList<AppShortcut> appShortcuts()
{
    // Every phrase ends with the application's name.
    const QString app = QStringLiteral("Larkspan");
    // Entries are filled by position in the order of AppShortcut's fields. Title and icon name are
    // both strings, so swapping them would still compile. The pieces before the name keep their
    // trailing space: "Search " gives "Search Larkspan". "{snippet}" is left in its phrase as
    // literal text.
    return {
        {Intent::copySnippet,
         {QStringLiteral("Copy {snippet} with ") + app, QStringLiteral("Copy a snippet with ") + app},
         QStringLiteral("Copy snippet"),
         QStringLiteral("insert-text")},
        {Intent::latestCopy,
         {QStringLiteral("Get my latest copy from ") + app, QStringLiteral("What did I last copy in ") + app},
         QStringLiteral("Latest copy"),
         QStringLiteral("edit-paste")},
        {Intent::search,
         {QStringLiteral("Search ") + app, QStringLiteral("Search my clipboard with ") + app},
         QStringLiteral("Search history"),
         QStringLiteral("edit-find")},
        {Intent::pauseRecording,
         {QStringLiteral("Pause ") + app},
         QStringLiteral("Pause recording"),
         QStringLiteral("media-playback-pause")},
        {Intent::resumeRecording,
         {QStringLiteral("Resume ") + app},
         QStringLiteral("Resume recording"),
         QStringLiteral("media-playback-start")},
        {Intent::clearClipboard,
         {QStringLiteral("Clear my clipboard with ") + app},
         QStringLiteral("Clear clipboard"),
         QStringLiteral("edit-clear")},
    };
}

} // namespace larkspan::LarkspanShortcuts
