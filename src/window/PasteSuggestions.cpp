#include "window/PasteSuggestions.h"

#include "pasting/PasteContext.h"
#include "pasting/PasteStats.h"
#include "settings/AppSettings.h"
#include "snippets/SnippetKeyword.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "window/ContentView.h"
#include "window/SimilarSearch.h"

#include <QVariantMap>

namespace larkspan {

PasteSuggestions::PasteSuggestions(ContentView& view, PasteStats* stats, QObject* parent)
    : QObject(parent), m_view(view), m_stats(stats)
{
    for (auto signal :
         {&ContentView::tabChanged, &ContentView::queryChanged, &ContentView::collectionFilterChanged,
          &ContentView::itemFilterChanged, &ContentView::isPreviewingChanged, &ContentView::comparingChanged,
          &ContentView::similarToChanged, &ContentView::offerRefreshChanged})
        connect(&m_view, signal, this, &PasteSuggestions::changed);
    connect(&m_view.store(), &ClipboardStore::itemsChanged, this, &PasteSuggestions::changed);
    connect(&m_view.store(), &ClipboardStore::undoNoticeChanged, this, &PasteSuggestions::changed);
    connect(&m_view.settings(), &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("suggestForApp"))
            Q_EMIT changed();
    });
    if (m_stats)
        connect(m_stats, &PasteStats::changed, this, &PasteSuggestions::changed);
    if (PasteContext* context = m_view.context())
        connect(context, &PasteContext::changed, this, &PasteSuggestions::changed);
    if (SnippetStore* snippets = m_view.snippets())
        connect(snippets, &SnippetStore::itemsChanged, this, &PasteSuggestions::changed);
}

std::optional<ClipItem> PasteSuggestions::lookup(const QUuid& id) const
{
    return m_view.store().item(id);
}

// --- Suggestions for the application in front ------------------------------------------------------

QList<ClipItem> PasteSuggestions::suggestions() const
{
    if (!m_stats || !m_view.settings().suggestForApp() || m_view.tab() != WindowTypes::Tab::history
        || !m_view.query().isEmpty() || m_view.collectionFilter() || m_view.itemFilter() != ItemFilter()
        || m_view.isPreviewing() || m_view.comparing() || m_view.similarTo())
        return {};
    const std::optional<QString> app = m_view.context() ? m_view.context()->bundleID() : std::nullopt;
    return m_stats->suggestions(
        app, [this](const QUuid& id) { return lookup(id); }, suggestionLimit, m_view.clock().now());
}

QString PasteSuggestions::heading() const
{
    const std::optional<QString> name = m_view.context() ? m_view.context()->appName() : std::nullopt;
    return QStringLiteral("Suggested for ") + name.value_or(QStringLiteral("this app"));
}

QVariantList PasteSuggestions::rows() const
{
    QVariantList rows;
    int n = 0;
    for (const ClipItem& item : suggestions()) {
        ++n;
        const QString number = QString::number(n);
        rows.append(QVariantMap{
            {QStringLiteral("title"), SimilarSearch::firstLine(item.text)},
            {QStringLiteral("accessibleName"),
             QStringLiteral("Paste suggestion ") + number + QStringLiteral(": ") + item.text.left(80)},
            {QStringLiteral("accessibleHint"),
             QStringLiteral("Alt ") + number + QStringLiteral(" pastes it from the keyboard")},
            {QStringLiteral("keyHint"), QStringLiteral("Alt+") + number},
        });
    }
    return rows;
}

void PasteSuggestions::chooseSuggestion(int index)
{
    const QList<ClipItem> items = suggestions();
    if (index >= 0 && index < items.size())
        m_view.choose(items.at(index));
}

// --- Snippet offer -----------------------------------------------------------------------------------

std::optional<ClipItem> PasteSuggestions::snippetOffer() const
{
    if (!m_stats || !m_view.settings().suggestForApp() || m_view.tab() != WindowTypes::Tab::history
        || !m_view.query().isEmpty() || m_view.similarTo() || m_view.store().undoNotice() || m_view.isPreviewing()
        || m_view.comparing())
        return std::nullopt;
    const QList<Snippet> snippets = m_view.snippets() ? m_view.snippets()->items() : QList<Snippet>();
    return m_stats->snippetOffer([this](const QUuid& id) { return lookup(id); }, snippets, m_view.clock().now());
}

QString PasteSuggestions::offerLine() const
{
    const auto item = snippetOffer();
    if (!item)
        return QString();
    const int count = m_stats->pasteCount(item->id, offerDays, m_view.clock().now());
    return QStringLiteral("Pasted ") + QString::number(count) + QStringLiteral(" times lately: ")
           + SimilarSearch::shortTitle(item->text);
}

QString PasteSuggestions::freeKeyword(const SnippetStore& snippets, const QString& text, const QUuid& excluding)
{
    const QUuid other = excluding.isNull() ? QUuid::createUuid() : excluding;
    const QString candidate = SnippetKeyword::candidate(text);
    if (!snippets.isKeywordTaken(candidate, other))
        return candidate;
    for (int n = 2; n <= 99; ++n) {
        const QString numbered = candidate + QString::number(n);
        if (!snippets.isKeywordTaken(numbered, other))
            return numbered;
    }
    return candidate + QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
}

void PasteSuggestions::saveOffer()
{
    const auto item = snippetOffer();
    SnippetStore* snippets = m_view.snippets();
    if (!item || !snippets)
        return;
    Snippet draft;
    draft.keyword = freeKeyword(*snippets, item->text);
    draft.text = item->text;
    m_stats->dismissOffer(item->id);
    // The tab comes on screen first: it starts over from its list when it shows, and then opens
    // the draft in its editor.
    m_view.setTab(WindowTypes::Tab::snippets);
    m_view.setSnippetDraft(draft);
}

void PasteSuggestions::notNow()
{
    const auto item = snippetOffer();
    if (!item)
        return;
    m_stats->dismissOffer(item->id);
    m_view.raiseOfferRefresh();
}

// --- Undo bar ------------------------------------------------------------------------------------------

QString PasteSuggestions::undoTitle() const
{
    const auto notice = m_view.store().undoNotice();
    return notice ? notice->title : QString();
}

QString PasteSuggestions::undoLostLine() const
{
    const auto notice = m_view.store().undoNotice();
    if (!notice || notice->lost < 1)
        return QString();
    return QString::number(notice->lost) + QStringLiteral(" large ")
           + (notice->lost == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"))
           + QStringLiteral(" can't be brought back.");
}

void PasteSuggestions::undo()
{
    m_view.undo();
}

void PasteSuggestions::dismissUndo()
{
    m_view.dismissUndo();
}

} // namespace larkspan
