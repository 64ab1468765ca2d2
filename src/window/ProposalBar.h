#pragma once

#include "connector/ProposalQueue.h"
#include "snippets/Snippet.h"
#include "window/OffScreenHold.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

class ClipboardStore;
class Clock;
class SnippetStore;
class WindowRoute;

// The bar that shows the oldest waiting proposal of a connected AI tool (passing over a snippet
// proposal whose review is under way): who suggests what, where it would go, the tool's note, the
// text folded or whole, and the buttons that add the entry, review the snippet in the editor or
// reject it. Nothing a tool proposes is saved here; the queue and its save hook do that. Main
// thread only.
class ProposalBar : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool isSnippet READ isSnippet NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString subline READ subline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)     // "": none
    Q_PROPERTY(QString noteLine READ noteLine NOTIFY changed) // "": none
    Q_PROPERTY(QString text READ text NOTIFY changed)         // folded unless expanded
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(QString sizeButton READ sizeButton NOTIFY changed) // "": the text is short

public:
    // What the bar works with. The references must outlive it; without a queue it never shows.
    struct Parts {
        const ClipboardStore& store;
        Clock& clock;
        WindowRoute& route;
        ProposalQueue* proposals = nullptr;
        SnippetStore* snippets = nullptr;
    };
    explicit ProposalBar(Parts parts, QObject* parent = nullptr);

    // The snippet proposal whose review in the snippet editor is under way (the bar passes over
    // it); it is marked saved once a snippet with the draft's id is stored.
    std::optional<SuggestedSnippet> suggestedSnippet() const { return m_suggestedSnippet; }
    void setSuggestedSnippet(const std::optional<SuggestedSnippet>& pair);
    // The proposal whose text shows whole.
    std::optional<QUuid> expandedProposal() const { return m_expandedProposal; }
    void setExpandedProposal(const std::optional<QUuid>& id);
    // The pending proposal the bar shows (passing over the one under review), and how many others
    // are pending.
    std::optional<QUuid> proposalShown() const;
    int proposalsWaiting() const;

    // The proposal the bar shows and how many others are pending (the one under review counted).
    std::optional<ProposalQueue::Proposal> proposal() const;
    int waiting() const;

    bool shown() const { return proposal().has_value(); }
    bool isSnippet() const;
    QString headline() const;
    QString subline() const;
    QString detail() const;
    QString noteLine() const;
    QString text() const;
    bool expanded() const;
    QString sizeButton() const;

    // Where the proposal would go: "Keyword ;sig", or "Into collection “Work”" with " (new)"
    // unless a collection of that name (any letter case) exists. None without either.
    static std::optional<QString> proposalDetail(const ProposalQueue::Proposal& proposal,
                                                 const QStringList& collections);
    // Every pair of consecutive line feeds made one, pairs taken left to right.
    static QString folded(const QString& text);
    // Opens a still-pending snippet proposal in the snippet editor under a fresh id, with its
    // keyword when free, else one made from its text.
    void reviewSuggestedSnippet(const ProposalQueue::Proposal& proposal);

    Q_INVOKABLE void add();
    Q_INVOKABLE void addAndCopy();
    Q_INVOKABLE void reject();
    Q_INVOKABLE void review();
    Q_INVOKABLE void toggleExpanded();

    // Changes of the history and the queue are told while the popover is on screen, else once it
    // comes back.
    void holdWhileOffScreen(OffScreenHold& hold) { m_changed.attach(hold); }

Q_SIGNALS:
    void changed();
    // A snippet proposal goes to the Snippets tab's editor as this draft.
    void snippetDraftWanted(const larkspan::Snippet& draft);

private:
    void settleSuggestedSnippet();

    Parts m_parts;
    std::optional<SuggestedSnippet> m_suggestedSnippet;
    std::optional<QUuid> m_expandedProposal;
    HeldNotice m_changed{this, [this] { Q_EMIT changed(); }};
};

} // namespace larkspan
