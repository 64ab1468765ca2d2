/*
 * Turns the paste statistics, the store and the window's state into the texts and rows the QML
 * reads. Nothing is cached: the getters work out their answers on each call, and one changed()
 * signal tells the QML to read all of them again. Choosing a suggestion or answering the offer
 * also works it out afresh, so the action follows the state at that moment and not what was drawn
 * earlier.
 */
#include "window/PasteSuggestions.h"

#include "base/TextUnits.h"

#include "pasting/PasteContext.h"
#include "pasting/PasteStats.h"
#include "settings/AppSettings.h"
#include "snippets/SnippetKeyword.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"
#include "window/SimilarSearch.h"

#include <QVariantMap>

namespace larkspan {

PasteSuggestions::PasteSuggestions(Parts parts, QObject* parent) : QObject(parent), m_parts(parts), m_stats(parts.stats)
{
    // Every source feeds the same held notice, so many changes during a hold end in a single
    // changed().
    const auto changes = [this] { m_changed(); };
    connect(&m_parts.route, &WindowRoute::tabChanged, this, changes);
    // The loop needs the four signals to share one signature, since the braced list must have a
    // single element type.
    for (auto signal : {&WindowQuery::queryChanged, &WindowQuery::collectionFilterChanged,
                        &WindowQuery::itemFilterChanged, &WindowQuery::similarToChanged})
        connect(&m_parts.query, signal, this, changes);
    connect(&m_parts.preview, &WindowPreview::isPreviewingChanged, this, changes);
    connect(&m_parts.preview, &WindowPreview::comparingChanged, this, changes);
    connect(&m_parts.store, &ClipboardStore::itemsChanged, this, changes);
    connect(&m_parts.store, &ClipboardStore::undoNoticeChanged, this, changes);
    connect(&m_parts.settings, &AppSettings::suggestForAppChanged, this, changes);
    if (m_stats)
        connect(m_stats, &PasteStats::changed, this, changes);
    if (PasteContext* context = m_parts.context)
        connect(context, &PasteContext::changed, this, changes);
    if (SnippetStore* snippets = m_parts.snippets)
        connect(snippets, &SnippetStore::itemsChanged, this, changes);
}

std::optional<ClipItem> PasteSuggestions::lookup(const QUuid& id) const
{
    return m_parts.store.item(id);
}

// --- Suggestions for the application in front ------------------------------------------------------

QList<ClipItem> PasteSuggestions::suggestions() const
{
    const WindowQuery& q = m_parts.query;
    // The test of m_stats comes first because the call below dereferences it.
    if (!m_stats || !m_parts.settings.suggestForApp() || m_parts.route.tab() != WindowTypes::Tab::history
        || !q.query().isEmpty() || q.collectionFilter() || q.itemFilter() != ItemFilter()
        || m_parts.preview.isPreviewing() || m_parts.preview.isComparing() || q.similarTo())
        return {};
    // Without a known application the statistics are still asked, with an empty value in place of
    // the id.
    const std::optional<QString> app = m_parts.context ? m_parts.context->bundleID() : std::nullopt;
    // The statistics work with ids; the callback turns each id into the entry the store holds now.
    return m_stats->suggestions(
        app, [this](const QUuid& id) { return lookup(id); }, suggestionLimit, m_parts.clock.now());
}

QString PasteSuggestions::heading() const
{
    // A missing context and a context without a name both end in "this app".
    const std::optional<QString> name = m_parts.context ? m_parts.context->appName() : std::nullopt;
    return QStringLiteral("Suggested for ") + name.value_or(QStringLiteral("this app"));
}

QVariantList PasteSuggestions::rows() const
{
    QVariantList rows;
    int n = 0;
    for (const ClipItem& item : suggestions()) {
        // Counted from 1 for the labels, while chooseSuggestion() counts from 0: the row with
        // index 0 reads "Alt+1".
        ++n;
        const QString number = QString::number(n);
        rows.append(QVariantMap{
            {QStringLiteral("title"), SimilarSearch::firstLine(item.text)},
            {QStringLiteral("accessibleName"),
             QStringLiteral("Paste suggestion ") + number + QStringLiteral(": ")
                 + TextUnits::graphemePrefix(QString(item.text), accessibleTextCharacters)},
            {QStringLiteral("accessibleHint"),
             QStringLiteral("Alt ") + number + QStringLiteral(" pastes it from the keyboard")},
            {QStringLiteral("keyHint"), QStringLiteral("Alt+") + number},
        });
    }
    return rows;
}

void PasteSuggestions::chooseSuggestion(int index)
{
    // The list may have become shorter since the row was drawn, so an index past its end does
    // nothing.
    const QList<ClipItem> items = suggestions();
    if (index >= 0 && index < items.size())
        m_parts.list.choose(items.at(index));
}

// --- Snippet offer -----------------------------------------------------------------------------------

std::optional<ClipItem> PasteSuggestions::snippetOffer() const
{
    if (!m_stats || !m_parts.settings.suggestForApp() || m_parts.route.tab() != WindowTypes::Tab::history
        || !m_parts.query.query().isEmpty() || m_parts.query.similarTo() || m_parts.store.undoNotice()
        || m_parts.preview.isPreviewing() || m_parts.preview.isComparing())
        return std::nullopt;
    // Without a snippet store the offer is still worked out, against an empty list, but
    // saveOffer() then does nothing.
    const QList<Snippet> snippets = m_parts.snippets ? m_parts.snippets->items() : QList<Snippet>();
    return m_stats->snippetOffer([this](const QUuid& id) { return lookup(id); }, snippets, m_parts.clock.now());
}

QString PasteSuggestions::offerLine() const
{
    const auto item = snippetOffer();
    if (!item)
        return QString();
    // m_stats needs no test of its own: without it snippetOffer() has returned nothing.
    const int count = m_stats->pasteCount(item->id, offerDays, m_parts.clock.now());
    return QStringLiteral("Pasted ") + QString::number(count) + QStringLiteral(" times lately: ")
           + SimilarSearch::shortTitle(item->text);
}

QString PasteSuggestions::freeKeyword(const SnippetStore& snippets, const QString& text, const QUuid& excluding)
{
    const QUuid other = excluding.isNull() ? QUuid::createUuid() : excluding;
    const QString candidate = SnippetKeyword::candidate(text);
    if (!snippets.isKeywordTaken(candidate, other))
        return candidate;
    // With the candidate "mail", and "mail" and "mail2" taken, this returns "mail3".
    for (int n = 2; n <= 99; ++n) {
        const QString numbered = candidate + QString::number(n);
        if (!snippets.isKeywordTaken(numbered, other))
            return numbered;
    }
    // Reached only once the candidate and its 98 numbered forms have been found taken.
    return candidate + QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
}

void PasteSuggestions::saveOffer()
{
    const auto item = snippetOffer();
    SnippetStore* snippets = m_parts.snippets;
    if (!item || !snippets)
        return;
    Snippet draft;
    draft.keyword = freeKeyword(*snippets, item->text);
    draft.text = item->text;
    // The draft is complete by now, from a copy of the entry. Asking snippetOffer() again further
    // down would fail to find it, because the offer is answered here and the next step leaves the
    // History tab.
    m_stats->dismissOffer(item->id);
    // The tab comes on screen first: it starts over from its list when it shows, and then opens
    // the draft in its editor.
    m_parts.route.setTab(WindowTypes::Tab::snippets);
    Q_EMIT snippetDraftWanted(draft);
}

void PasteSuggestions::notNow()
{
    const auto item = snippetOffer();
    if (!item)
        return;
    // The signal that follows is emitted directly and not through m_changed, so a hold does not
    // delay it.
    m_stats->dismissOffer(item->id);
    // The next candidate, if any, takes its place.
    Q_EMIT changed();
}

// --- Undo bar ------------------------------------------------------------------------------------------

QString PasteSuggestions::undoTitle() const
{
    const auto notice = m_parts.store.undoNotice();
    return notice ? notice->title : QString();
}

QString PasteSuggestions::undoLostLine() const
{
    const auto notice = m_parts.store.undoNotice();
    // No notice and a notice without losses both give an empty line.
    if (!notice || notice->lost < 1)
        return QString();
    // A count of 1 reads "1 large picture can't be brought back."
    return QString::number(notice->lost) + QStringLiteral(" large ")
           + (notice->lost == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"))
           + QStringLiteral(" can't be brought back.");
}

void PasteSuggestions::undo()
{
    m_parts.store.undo();
}

void PasteSuggestions::dismissUndo()
{
    m_parts.store.wipeUndo();
}

} // namespace larkspan
