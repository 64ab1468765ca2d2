/*
 * Carries out a result chosen in the desktop's search. open parses the identifier, lets the search
 * setting and then the lock send the user to the window instead, and only then looks up the pinned
 * entry or the snippet. The text goes to putText and the headline to notify, which both use the
 * paste pipeline when there is one. True also covers the window having been opened instead; false
 * comes back before anything is written to the clipboard.
 */
#include "app/SearchResultOpener.h"

#include "base/TextUnits.h"
#include "pasting/PasteHUD.h"
#include "pasting/PastePipeline.h"
#include "platform/Pasteboard.h"
#include "privacy/LockManager.h"
#include "search/SpotlightIndex.h"
#include "settings/AppSettings.h"
#include "snippets/SnippetPlaceholders.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "window/PopoverController.h"

#include <algorithm>

namespace larkspan {

SearchResultOpener::SearchResultOpener(ClipboardStore& store, AppSettings& settings, LockManager& lock,
                                       PopoverController& popover, Pasteboard& pasteboard, PastePipeline* pipeline,
                                       QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings), m_lock(lock), m_popover(popover), m_pasteboard(pasteboard),
      m_pipeline(pipeline)
{ }

bool SearchResultOpener::open(const QString& identifier)
{
    const auto parsed = SpotlightIndex::parse(identifier);
    if (!parsed)
        return false;
    if (!m_settings.spotlightEnabled()) {
        m_popover.show(true);
        return true;
    }
    // Comes before the lookups, so a locked history gives away neither a text nor whether the
    // entry still exists.
    if (m_lock.openWindowInsteadIfLocked(true))
        return true;
    if (parsed->first == SpotlightIndex::Entry::Kind::pin) {
        if (const std::optional<ClipItem> item = m_store.item(parsed->second)) {
            // Refused even though the search still names the entry.
            if (item->sensitiveReason())
                return false;
            putText(item->text);
            // Only the headline is shortened, to 40 graphemes of the first line; the entry was
            // copied whole.
            notify(QStringLiteral("Copied “") + TextUnits::graphemePrefix(SpotlightIndex::firstLine(item->text), 40)
                       + QStringLiteral("”. Press Ctrl+V to paste."),
                   3);
            return true;
        }
        return false;
    }
    if (!m_snippets)
        return false;
    const QList<Snippet>& snippets = m_snippets->items();
    const auto snippet =
        std::find_if(snippets.cbegin(), snippets.cend(), [&](const Snippet& s) { return s.id == parsed->second; });
    if (snippet == snippets.cend())
        return false;
    // Filled in as the Snippets tab fills it; no caret to place here, so the cursor marks go.
    const SnippetExpansion expanded =
        SnippetText::expand(*snippet, m_pasteboard.string(), QDateTime::currentDateTime());
    if (expanded.tooLong)
        return false;
    // The expansion has already read the clipboard's earlier text, which this write replaces.
    putText(expanded.cursorSplit().text);
    notify(QStringLiteral("Copied snippet ") + snippet->keyword + QStringLiteral(". Press Ctrl+V to paste."), 3);
    return true;
}

void SearchResultOpener::putText(const QString& text)
{
    if (m_pipeline) {
        m_pipeline->putText(text);
        return;
    }
    m_store.putText(text);
}

void SearchResultOpener::notify(const QString& headline, double seconds)
{
    if (m_pipeline) {
        MaskedPasteInfo info;
        info.headline = headline;
        m_pipeline->pasteHUD().show(info, seconds);
    } else {
        // The signal carries no duration, so `seconds` counts only for the pipeline's notice.
        Q_EMIT notice(headline);
    }
}

} // namespace larkspan
