#pragma once

#include "connector/ProposalQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

class ContentView;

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
    explicit ProposalBar(ContentView& view, QObject* parent = nullptr);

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

Q_SIGNALS:
    void changed();

private:
    ContentView& m_view;
};

} // namespace larkspan
