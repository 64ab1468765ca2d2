/*
 * Decides which slots, content and group parts the main content shows, and how tall the list and
 * the window may be. Nothing of the layout is cached: each getter reads the window's parts anew,
 * and the constructor joins their signals into one held notice that becomes changed(). The two
 * heights set from outside are the only values stored; they go their own way through fitChanged(),
 * which is told at once.
 */
#include "window/WindowLayout.h"

#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "window/ActionRunner.h"
#include "window/PasteSuggestions.h"
#include "window/ProposalBar.h"
#include "window/SearchBars.h"
#include "window/WindowBasket.h"
#include "window/WindowHeader.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"
#include "window/WindowServices.h"

#include <algorithm>
#include <limits>

namespace larkspan {

WindowLayout::WindowLayout(Parts parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    // The inner lambda drops whatever arguments a signal has, so signals of any shape can be
    // followed. A getter that starts reading something new needs its signal followed here, or the
    // view keeps the old layout.
    const auto follow = [this](const auto* sender, auto signal) {
        connect(sender, signal, this, [this] { m_changed(); });
    };
    follow(&parts.route, &WindowRoute::screenChanged);
    follow(&parts.route, &WindowRoute::tabChanged);
    follow(&parts.query, &WindowQuery::queryChanged);
    follow(&parts.query, &WindowQuery::literalSearchChanged);
    follow(&parts.query, &WindowQuery::similarToChanged);
    follow(&parts.query, &WindowQuery::namesChanged);
    follow(&parts.query, &WindowQuery::resultChanged);
    follow(&parts.list, &WindowList::countChanged);
    follow(&parts.list, &WindowList::selectionChanged);
    follow(&parts.preview, &WindowPreview::isPreviewingChanged);
    follow(&parts.preview, &WindowPreview::comparingChanged);
    // This covers the store too: the undo bar reads undoNotice(), and WindowHeader passes
    // undoNoticeChanged on as its own change.
    follow(&parts.header, &WindowHeader::changed);
    follow(&parts.basket, &WindowBasket::basketChanged);
    follow(&parts.basket, &WindowBasket::showSeveralTipChanged);
    follow(&parts.actions, &ActionRunner::canAskChanged);
    follow(&parts.actions, &ActionRunner::isWorkingChanged);
    follow(&parts.actions, &ActionRunner::resultChanged);
    follow(&parts.actions, &ActionRunner::errorMessageChanged);
    follow(&parts.searchBars, &SearchBars::changed);
    follow(&parts.suggestions, &PasteSuggestions::changed);
    follow(&parts.proposalBar, &ProposalBar::changed);
    follow(&parts.settings, &AppSettings::showCommandHintsChanged);
}

WindowLayout::ContentArea WindowLayout::contentArea() const
{
    // The first match wins, so the snippets tab hides even an open comparison.
    if (m_parts.route.tab() == WindowTypes::Tab::snippets)
        return ContentArea::snippets;
    if (m_parts.preview.isComparing())
        return ContentArea::compare;
    // The preview flag alone is not enough: when the selected entry drops out of the results, the
    // list or the empty state shows instead.
    if (m_parts.preview.isPreviewing() && m_parts.list.selectedItem())
        return ContentArea::preview;
    if (m_parts.list.count() > 0)
        return ContentArea::list;
    return ContentArea::empty;
}

bool WindowLayout::isSlotShown(Slot slot) const
{
    // The notices of the header, the release-note card and the snippet offer show on either tab;
    // the slots that test this flag belong to the history alone.
    const bool history = m_parts.route.tab() == WindowTypes::Tab::history;
    switch (slot) {
    case Slot::header:
    case Slot::tabControl:
    case Slot::searchField:
    case Slot::contentArea: return true;
    case Slot::accessNotice: return m_parts.header.showsAccessNotice();
    case Slot::storageNotice: return m_parts.header.storageProblem().has_value();
    case Slot::meaningNotice: return m_parts.header.showsMeaningNotice();
    case Slot::whatsNewCard: return m_parts.header.whatsNewNote().has_value();
    case Slot::undoBar: return history && m_parts.store.undoNotice().has_value();
    case Slot::proposalBar: return history && m_parts.proposalBar.shown();
    case Slot::snippetOffer: return m_parts.suggestions.hasOffer();
    case Slot::historyGroup: return history;
    case Slot::combineBar: return history && m_parts.basket.count() > 0;
    case Slot::askRow: return history && m_parts.actions.canAsk();
    case Slot::workingRow: return history && m_parts.actions.isWorking();
    case Slot::errorLine: return history && m_parts.actions.errorMessage().has_value();
    case Slot::resultCard: return history && m_parts.actions.result().has_value();
    }
    // Reached for a number that no case names, which visibleSlots() then leaves out.
    return false;
}

QList<WindowLayout::Slot> WindowLayout::visibleSlots() const
{
    QList<Slot> slots;
    // Relies on the enum running from header to resultCard in the order of the screen. A slot
    // declared after resultCard would not be listed.
    for (int n = int(Slot::header); n <= int(Slot::resultCard); ++n) {
        if (isSlotShown(Slot(n)))
            slots.append(Slot(n));
    }
    return slots;
}

QList<WindowLayout::GroupPart> WindowLayout::visibleGroupParts() const
{
    QList<GroupPart> parts;
    // Off the History tab the group has no parts. On it, the parts come out in the order of the
    // tests below.
    if (m_parts.route.tab() != WindowTypes::Tab::history)
        return parts;
    // Either one is enough: the bar stays while the search is literal, even where there is no
    // intent.
    if (m_parts.query.intent() || m_parts.query.literalSearch())
        parts.append(GroupPart::intentBar);
    if (m_parts.query.similarTo())
        parts.append(GroupPart::similarBar);
    if (!m_parts.query.collections().isEmpty())
        parts.append(GroupPart::collectionChips);
    if (m_parts.searchBars.namePrompt())
        parts.append(GroupPart::promptBar);
    if (m_parts.settings.showCommandHints() && m_parts.host.hasCommandHint(m_parts.query.query()))
        parts.append(GroupPart::commandHint);
    // The tip suggests ticking entries to combine them: while some are ticked the combine bar
    // shows, and the tip makes way for it (on a short screen both do not fit). It speaks of the
    // list's rows, and makes way for a preview or a comparison in the list's place too, whose
    // buttons would otherwise not fit a short screen.
    const ContentArea area = contentArea();
    // Asks contentArea() and not the preview flag, so a preview without a selected entry does not
    // hide the tip.
    if (m_parts.basket.showSeveralTip() && m_parts.basket.count() == 0 && area != ContentArea::preview
        && area != ContentArea::compare)
        parts.append(GroupPart::severalTip);
    return parts;
}

QList<int> WindowLayout::visibleSlotNumbers() const
{
    QList<int> numbers;
    for (const Slot slot : visibleSlots())
        numbers.append(int(slot));
    return numbers;
}

QList<int> WindowLayout::visibleGroupPartNumbers() const
{
    QList<int> numbers;
    for (const GroupPart part : visibleGroupParts())
        numbers.append(int(part));
    return numbers;
}

int WindowLayout::listHeight() const
{
    return (m_parts.actions.result() || m_parts.actions.isWorking()) ? listHeightCompact : listHeightNormal;
}

int WindowLayout::listMinimumHeight() const
{
    // Both full heights, 300 and 170, give 96 today. The min keeps the least from passing the full
    // height if the constants change, and so listStretch() from going below 0.
    return std::min(listHeight(), listHeightSmallest);
}

int WindowLayout::listStretch() const
{
    if (m_parts.route.screen() != WindowTypes::Screen::main || contentArea() != ContentArea::list)
        return 0;
    // 300 - 96 = 204 normally, 170 - 96 = 74 while the list is compact.
    return listHeight() - listMinimumHeight();
}

void WindowLayout::setAvailableHeight(int height)
{
    // Clamped before the comparison, so a negative height counts as 0 (not known) and a repeat of
    // it tells nothing.
    height = std::max(0, height);
    if (m_availableHeight == height)
        return;
    m_availableHeight = height;
    Q_EMIT fitChanged();
}

int WindowLayout::maxWindowHeight() const
{
    if (m_availableHeight <= 0)
        return std::numeric_limits<int>::max();
    // A height of 1000 leaves 968. One of 260 would leave 228, under the least of 240, so the
    // margins give way and the answer is 240. One of 200 is given whole.
    const int inside = m_availableHeight - 2 * screenMargin;
    return inside >= smallestWindowHeight ? inside : std::min(m_availableHeight, smallestWindowHeight);
}

void WindowLayout::setNaturalHeight(int height)
{
    height = std::max(0, height);
    // A height set again unchanged tells nothing, so a window that sets it on every layout pass
    // starts no further round.
    if (m_naturalHeight == height)
        return;
    m_naturalHeight = height;
    Q_EMIT fitChanged();
}

int WindowLayout::windowHeight() const
{
    // With 600 available the limit is 568: content of 700 is cut to 568, content of 400 keeps its
    // 400.
    return std::min(m_naturalHeight, maxWindowHeight());
}

} // namespace larkspan
