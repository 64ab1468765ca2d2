/*
 * Presents one pending proposal from the queue as ready-made lines of text and passes the user's
 * decision back. The getters start from proposal(), which looks the entry up afresh, so nothing
 * shown is cached; changed() tells the view to read them again. Entries are accepted or rejected
 * in the queue directly. A snippet instead goes to the editor as a draft, and the pair of draft id
 * and proposal id is remembered until a snippet with that id turns up in the snippet store.
 */
#include "window/ProposalBar.h"

#include "base/Clock.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "window/PasteSuggestions.h"
#include "window/WindowRoute.h"

namespace larkspan {

ProposalBar::ProposalBar(Parts parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    // The detail line says whether the proposed collection exists.
    const auto changes = [this] { m_changed(); };
    connect(&m_parts.store, &ClipboardStore::itemsChanged, this, changes);
    if (ProposalQueue* queue = m_parts.proposals)
        connect(queue, &ProposalQueue::proposalsChanged, this, changes);
    // Connected directly and not through m_changed, so a stored snippet is settled even while the
    // popover is off screen.
    if (SnippetStore* snippets = m_parts.snippets)
        connect(snippets, &SnippetStore::itemsChanged, this, &ProposalBar::settleSuggestedSnippet);
}

void ProposalBar::setSuggestedSnippet(const std::optional<SuggestedSnippet>& pair)
{
    if (m_suggestedSnippet == pair)
        return;
    m_suggestedSnippet = pair;
    Q_EMIT changed();
}

// Runs on each change of the snippet store and looks for the draft's id, so edits of other
// snippets leave the review under way.
void ProposalBar::settleSuggestedSnippet()
{
    if (!m_suggestedSnippet || !m_parts.snippets)
        return;
    for (const Snippet& snippet : m_parts.snippets->items()) {
        if (snippet.id == m_suggestedSnippet->snippet) {
            // The queue is told before the pair is cleared: once the pair is gone, proposalShown()
            // no longer skips this proposal, and the bar would show it again if it were still
            // pending.
            if (m_parts.proposals)
                m_parts.proposals->markSnippetSaved(m_suggestedSnippet->proposal, m_parts.clock.now());
            setSuggestedSnippet(std::nullopt);
            return;
        }
    }
}

void ProposalBar::setExpandedProposal(const std::optional<QUuid>& id)
{
    if (m_expandedProposal == id)
        return;
    m_expandedProposal = id;
    Q_EMIT changed();
}

// Takes the first pending proposal in queue order that is not under review. With A and B pending
// and A in the editor, the bar shows B; with A alone it shows nothing.
std::optional<QUuid> ProposalBar::proposalShown() const
{
    if (!m_parts.proposals)
        return std::nullopt;
    for (const ProposalQueue::Proposal& proposal : m_parts.proposals->pending()) {
        if (!m_suggestedSnippet || proposal.id != m_suggestedSnippet->proposal)
            return proposal.id;
    }
    return std::nullopt;
}

int ProposalBar::proposalsWaiting() const
{
    // One is taken off for the proposal on show, and max() keeps an empty queue at 0 instead of
    // -1. With A under review, B shown and C behind it, the result is 2.
    return m_parts.proposals ? std::max(0, m_parts.proposals->pendingCount() - 1) : 0;
}

// Returns a copy, so callers can go on using it while accepting or rejecting changes the queue.
std::optional<ProposalQueue::Proposal> ProposalBar::proposal() const
{
    const ProposalQueue* queue = m_parts.proposals;
    const std::optional<QUuid> id = proposalShown();
    if (!queue || !id)
        return std::nullopt;
    for (const ProposalQueue::Proposal& proposal : queue->proposals()) {
        if (proposal.id == *id)
            return proposal;
    }
    return std::nullopt;
}

int ProposalBar::waiting() const
{
    return proposalsWaiting();
}

bool ProposalBar::isSnippet() const
{
    const auto shown = proposal();
    return shown && shown->kind == ProposalQueue::Kind::snippet;
}

QString ProposalBar::headline() const
{
    const auto shown = proposal();
    if (!shown)
        return QString();
    return QStringLiteral("“") + shown->tool + QStringLiteral("” suggests ")
           + (shown->kind == ProposalQueue::Kind::snippet ? QStringLiteral("a snippet") : QStringLiteral("an entry"));
}

QString ProposalBar::subline() const
{
    const auto shown = proposal();
    if (!shown)
        return QString();
    QString line = shown->kind == ProposalQueue::Kind::snippet
                       ? QStringLiteral("Not saved until you save it in the editor.")
                       : QStringLiteral("Not saved until you add it.");
    // With two others pending, an entry reads "Not saved until you add it. 2 more waiting."
    if (const int others = waiting(); others >= 1)
        line += QLatin1Char(' ') + QString::number(others) + QStringLiteral(" more waiting.");
    return line;
}

QString ProposalBar::detail() const
{
    const auto shown = proposal();
    return shown ? proposalDetail(*shown, m_parts.store.collections()).value_or(QString()) : QString();
}

QString ProposalBar::noteLine() const
{
    const auto shown = proposal();
    if (!shown || !shown->note)
        return QString();
    return QStringLiteral("Note from “") + shown->tool + QStringLiteral("”: ") + *shown->note;
}

bool ProposalBar::expanded() const
{
    const auto shown = proposal();
    // Expansion is tied to an id and not to the bar, so the next proposal starts folded without a
    // reset.
    return shown && m_expandedProposal == shown->id;
}

QString ProposalBar::text() const
{
    const auto shown = proposal();
    if (!shown)
        return QString();
    return expanded() ? shown->text : folded(shown->text);
}

QString ProposalBar::sizeButton() const
{
    const auto shown = proposal();
    if (!shown)
        return QString();
    // No size description means there is no button, and an empty string stands for that.
    const std::optional<QString> size = ProposalQueue::sizeDescription(shown->text);
    if (!size)
        return QString();
    return expanded() ? QStringLiteral("Show less") : QStringLiteral("Show all (") + *size + QStringLiteral(")");
}

std::optional<QString> ProposalBar::proposalDetail(const ProposalQueue::Proposal& proposal,
                                                   const QStringList& collections)
{
    if (proposal.kind == ProposalQueue::Kind::snippet) {
        if (!proposal.keyword)
            return std::nullopt;
        return QStringLiteral("Keyword ") + *proposal.keyword;
    }
    if (!proposal.collection)
        return std::nullopt;
    QString line = QStringLiteral("Into collection “") + *proposal.collection + QStringLiteral("”");
    // Letter case is ignored, so a proposal for "work" is not marked as new when "Work" exists.
    const bool exists = std::any_of(collections.cbegin(), collections.cend(), [&](const QString& name) {
        return name.compare(*proposal.collection, Qt::CaseInsensitive) == 0;
    });
    if (!exists)
        line += QStringLiteral(" (new)");
    return line;
}

QString ProposalBar::folded(const QString& text)
{
    QString out = text;
    // Replaced text is not looked at again in the same pass: four line feeds in a row become two,
    // and three also become two.
    out.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    return out;
}

void ProposalBar::reviewSuggestedSnippet(const ProposalQueue::Proposal& proposal)
{
    ProposalQueue* queue = m_parts.proposals;
    SnippetStore* snippets = m_parts.snippets;
    if (!queue || !snippets)
        return;
    // Asked again at the current time, because the proposal passed in is a copy and may have been
    // decided since it was taken.
    if (queue->status(proposal.id, m_parts.clock.now()) != ProposalQueue::Status::pending)
        return;
    Snippet draft;
    // The id is made before the keyword checks, which take it, and it is what
    // settleSuggestedSnippet() later looks for in the store.
    draft.id = QUuid::createUuid();
    if (proposal.keyword && !snippets->isKeywordTaken(*proposal.keyword, draft.id))
        draft.keyword = *proposal.keyword;
    else
        draft.keyword = PasteSuggestions::freeKeyword(*snippets, proposal.text, draft.id);
    draft.text = proposal.text;
    // Recorded before the draft goes out, so a save can be matched to its proposal. The bar moves
    // on to the next pending one at once. Starting a second review replaces the pair, and the
    // earlier proposal shows again if it is still pending.
    setSuggestedSnippet(SuggestedSnippet{draft.id, proposal.id});
    // The tab comes on screen first: it starts over from its list when it shows, and then opens
    // the draft in its editor.
    m_parts.route.setTab(WindowTypes::Tab::snippets);
    Q_EMIT snippetDraftWanted(draft);
}

void ProposalBar::add()
{
    // The proposal is looked up at the moment of the click. The false is the one difference from
    // addAndCopy(), which passes true.
    if (const auto shown = proposal(); shown && m_parts.proposals)
        m_parts.proposals->accept(shown->id, false, m_parts.clock.now());
}

void ProposalBar::addAndCopy()
{
    if (const auto shown = proposal(); shown && m_parts.proposals)
        m_parts.proposals->accept(shown->id, true, m_parts.clock.now());
}

void ProposalBar::reject()
{
    if (const auto shown = proposal(); shown && m_parts.proposals)
        m_parts.proposals->reject(shown->id);
}

void ProposalBar::review()
{
    // Entry proposals are ignored here; they go through add() or addAndCopy().
    if (const auto shown = proposal(); shown && shown->kind == ProposalQueue::Kind::snippet)
        reviewSuggestedSnippet(*shown);
}

void ProposalBar::toggleExpanded()
{
    const auto shown = proposal();
    if (!shown)
        return;
    // Clearing the id folds the text again; setting it moves the expansion here from whichever
    // proposal had it.
    setExpandedProposal(expanded() ? std::nullopt : std::optional(shown->id));
}

} // namespace larkspan
