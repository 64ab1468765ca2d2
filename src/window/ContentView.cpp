#include "window/ContentView.h"

#include "ai/AIService.h"
#include "base/Clock.h"
#include "connector/ProposalQueue.h"
#include "search/MeaningIndex.h"
#include "search/Retriever.h"
#include "store/ClipboardStore.h"
#include "window/ActionRunner.h"
#include "window/Announce.h"
#include "window/KeyPress.h"
#include "window/OffScreenHold.h"
#include "window/PasteSuggestions.h"
#include "window/PreviewPane.h"
#include "window/ProposalBar.h"
#include "window/QuickActions.h"
#include "window/RowClock.h"
#include "window/SearchBars.h"
#include "window/ShortcutsHelpModel.h"
#include "window/SimilarSearch.h"
#include "window/WarmUp.h"
#include "window/WindowBasket.h"
#include "window/WindowHeader.h"
#include "window/WindowKeys.h"
#include "window/WindowLayout.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"

#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

ContentView::ContentView(WindowServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_clock(m_services.clock ? m_services.clock : &Clock::system())
{
    WindowServices& s = m_services;
    Clock& clock = *m_clock;
    if (!s.rowClock)
        m_ownRowClock = std::make_unique<RowClock>(clock);
    m_rowClock = s.rowClock ? s.rowClock : m_ownRowClock.get();
    m_announcer = std::make_unique<Announcer>();
    m_warmUp = std::make_unique<WarmUp>(clock);
    m_offScreen = std::make_unique<OffScreenHold>();

    m_route = std::make_unique<WindowRoute>(s.settings, s.lock);
    m_query = std::make_unique<WindowQuery>(s.store, s.settings, clock, s.retriever, s.meaning, s.words);
    m_query->setAskTest([&host = s.host](const QString& query) { return host.isAssistantRequest(query); });
    m_basket = std::make_unique<WindowBasket>(s.store, s.settings, s.pasteStack, clock, s.pasteRoad, s.host);
    m_list = std::make_unique<WindowList>(
        WindowList::Services{s.store, s.settings, s.pasteStack, clock, *m_rowClock, s.pasteRoad, s.host, *m_query,
                             *m_basket, s.safePasteEvents, s.ai, s.placeholders, s.keyboards, s.names});
    m_preview = std::make_unique<WindowPreview>(s.store, *m_list, &s.host);
    m_header = std::make_unique<WindowHeader>(
        WindowHeader::Services{s.store, s.settings, s.host, s.meaning, s.monitor, s.appVersion, s.whatsNewURL});
    m_actions = std::make_unique<ActionRunner>(ActionRunner::Services{s.store, s.settings, clock, s.pasteRoad, *m_query,
                                                                      *m_list, s.ai, s.secondLook, s.safePasteEvents,
                                                                      s.meaning, s.retriever, s.words});
    m_searchBars = std::make_unique<SearchBars>(s.store, *m_query, &s.host);
    m_similar = std::make_unique<SimilarSearch>(
        SimilarSearch::Parts{s.store, *m_query, *m_list, *m_preview, *m_announcer}, s.meaning, s.pictures);
    m_quickActions = std::make_unique<QuickActions>(
        QuickActions::Services{s.store, s.settings, clock, *m_actions, s.pasteRoad, s.host, *this, *m_basket,
                               m_similar.get(), s.meaning, s.context, s.placeholders});
    if (s.placeholders)
        m_actions->setPlaceholders(s.placeholders);
    m_list->setQuickActions(m_quickActions.get());
    m_preview->setQuickActions(m_quickActions.get());
    m_suggestions = std::make_unique<PasteSuggestions>(PasteSuggestions::Parts{
        s.store, s.settings, clock, *m_route, *m_query, *m_list, *m_preview, s.pasteStats, s.context, s.snippets});
    m_proposalBar =
        std::make_unique<ProposalBar>(ProposalBar::Parts{s.store, clock, *m_route, s.proposals, s.snippets});
    m_help = std::make_unique<ShortcutsHelpModel>(s.settings, s.pasteStack, s.host);
    m_layout = std::make_unique<WindowLayout>(WindowLayout::Parts{s.settings, s.store, s.host, *m_route, *m_query,
                                                                  *m_list, *m_preview, *m_header, *m_basket, *m_actions,
                                                                  *m_searchBars, *m_suggestions, *m_proposalBar});
    m_keys = std::make_unique<WindowKeys>(
        WindowKeys::Parts{s.store, *m_route, *m_query, *m_list, *m_preview, *m_header, *m_actions, *m_suggestions});
    // Off screen, the parts keep their state and hold back what the window would show of it; the
    // layout, which reads the others, is told last when the window comes back.
    m_list->holdWhileOffScreen(*m_offScreen);
    m_header->holdWhileOffScreen(*m_offScreen);
    m_suggestions->holdWhileOffScreen(*m_offScreen);
    m_proposalBar->holdWhileOffScreen(*m_offScreen);
    m_searchBars->holdWhileOffScreen(*m_offScreen);
    m_layout->holdWhileOffScreen(*m_offScreen);
    react();
}

ContentView::~ContentView() = default;

bool ContentView::onMain() const
{
    return m_route->onMain();
}

// The window's reactions: what one part's change does to the others. Those of the main content
// run only while it shows.
void ContentView::react()
{
    WindowQuery& query = *m_query;
    WindowList& list = *m_list;
    WindowPreview& preview = *m_preview;

    // A search's count is due once it is through (below); a new query drops the one due before it.
    auto countDue = std::make_shared<bool>(false);
    connect(&query, &WindowQuery::queryChanged, this, [countDue] { *countDue = false; });
    connect(&query, &WindowQuery::queryChanged, this, [this, &query, &list, &preview] {
        if (!onMain())
            return;
        // Typing leaves the similar listing; a new query is never literal.
        if (!query.query().isEmpty())
            query.leaveSimilarListing();
        m_leavingLiteral = true;
        query.setLiteralSearch(false);
        m_leavingLiteral = false;
        query.startRelatedSearch();
        list.selectFirst();
        preview.setIsPreviewing(false);
    });
    connect(&query, &WindowQuery::literalSearchChanged, this, [this, &query, &list] {
        if (!onMain() || m_leavingLiteral)
            return;
        query.startRelatedSearch();
        list.selectFirst();
    });
    for (auto signal : {&WindowQuery::collectionFilterChanged, &WindowQuery::itemFilterChanged}) {
        connect(&query, signal, this, [this, &query, &list] {
            if (!onMain())
                return;
            query.leaveSimilarListing();
            list.selectFirst();
        });
    }
    connect(&query, &WindowQuery::similarOrderChanged, this, [this, &query] {
        if (onMain() && query.similarTo())
            m_announcer->post(Announce::similar(int(query.similarOrder().size())));
    });
    connect(&query, &WindowQuery::similarToChanged, this, [this, &query] {
        if (onMain() && !query.similarTo())
            query.setSimilarLooking(false);
    });
    // Each search of a typed query tells its count once it is complete, also when nothing matches
    // ("No results.") or its rows are those of the search before.
    // A search still going on tells its count once it is through: the count told is the final one.
    const auto tellCount = [this, &query, &list] {
        if (onMain() && !query.query().isEmpty())
            m_announcer->post(Announce::results(list.count()));
    };
    connect(&query, &WindowQuery::relatedDelivered, this, [&query, &list, countDue, tellCount](bool) {
        if (list.selection() && list.filteredPosition(*list.selection()) < 0)
            list.selectFirst();
        *countDue = query.searching();
        if (!*countDue)
            tellCount();
    });
    connect(&query, &WindowQuery::resultChanged, this, [this, &query, &list, countDue, tellCount] {
        // A list that had no row to select selects the first row that arrives while the window
        // shows, as an opening window does, so rows never show with none selected and the row keys
        // act at once: copies arriving in an empty list, or a term whose first slice of a long
        // history found nothing (its matches lie further on, or the keystroke came before the
        // search fields were folded).
        if (m_shown && onMain() && list.selectedRow() < 0 && list.count() > 0)
            list.selectFirst();
        if (*countDue && !query.searching()) {
            *countDue = false;
            tellCount();
        }
    });
    connect(m_route.get(), &WindowRoute::tabChanged, this, [this, &query, &preview] {
        if (!onMain())
            return;
        preview.setIsPreviewing(false);
        query.leaveSimilarListing();
        // The search field serves both tabs: the keys go there, wherever they were in the tab left.
        if (m_shown) {
            setSearchFocused(true);
            Q_EMIT searchFocusWanted();
        }
    });
    // A prompt takes the keyboard; closing it gives the keyboard back to where it was before.
    connect(m_searchBars.get(), &SearchBars::promptOpened, this, &ContentView::promptOpened);
    connect(m_searchBars.get(), &SearchBars::namePromptChanged, this, &ContentView::promptMaybeClosed);
    // Closing a pane gives the keyboard back to where it was when the pane opened.
    connect(&preview, &WindowPreview::isPreviewingChanged, this, &ContentView::paneChanged);
    connect(&preview, &WindowPreview::comparingChanged, this, &ContentView::paneChanged);
    // Editing in the preview takes the keyboard; Save and Cancel give it back to the preview.
    connect(preview.pane(), &PreviewPane::stateChanged, this, &ContentView::editingChanged);
    connect(m_route.get(), &WindowRoute::mainScreenEntered, this, [this] {
        if (m_shown)
            mainContentAppeared();
    });
    connect(&m_services.store, &ClipboardStore::undoNoticeChanged, this, [this] {
        const auto notice = m_services.store.undoNotice();
        if (onMain() && notice)
            m_announcer->post(notice->title + QStringLiteral(". Press Ctrl+Z to undo."));
    });

    // Requests of the parts that another part carries out.
    connect(&list, &WindowList::previewWanted, &preview, [&preview] { preview.setIsPreviewing(true); });
    connect(&list, &WindowList::namePromptWanted, m_searchBars.get(), &SearchBars::setNamePrompt);
    connect(&list, &WindowList::aiActionWanted, m_actions.get(), [this](const QUuid& entry, const QString& action) {
        m_actions->runAction(entry.toString(QUuid::WithoutBraces), action);
    });
    connect(&list, &WindowList::openUrlWanted, this, &ContentView::openUrlRequested);
    connect(m_header.get(), &WindowHeader::openUrlRequested, this, &ContentView::openUrlRequested);
    const auto tellFailure = [this](const QString& sentence) { m_actions->setErrorMessage(sentence); };
    connect(&list, &WindowList::failed, m_actions.get(), tellFailure);
    connect(m_basket.get(), &WindowBasket::failed, m_actions.get(), tellFailure);
    connect(&list, &WindowList::pasteChosen, m_basket.get(), &WindowBasket::noteSeveralPaste);
    connect(&list, &WindowList::dragStarted, m_basket.get(), &WindowBasket::noteSeveralPaste);
    connect(m_basket.get(), &WindowBasket::compareWanted, &preview,
            [&preview](const ComparePair& pair) { preview.setComparing(pair); });
    connect(m_basket.get(), &WindowBasket::helpWanted, m_route.get(), [this] { m_route->setShowHelp(true); });
    connect(m_suggestions.get(), &PasteSuggestions::snippetDraftWanted, this, &ContentView::snippetDraftWanted);
    connect(m_proposalBar.get(), &ProposalBar::snippetDraftWanted, this, &ContentView::snippetDraftWanted);
    connect(m_warmUp.get(), &WarmUp::due, this, &ContentView::warm);
}

bool ContentView::open(const QUrl& url)
{
    Q_EMIT openUrlRequested(url);
    return true;
}

void ContentView::setSearchFocused(bool focused)
{
    if (m_searchFocused == focused)
        return;
    m_searchFocused = focused;
    Q_EMIT searchFocusedChanged();
}

// --- Lifecycle -----------------------------------------------------------------------------------

void ContentView::windowShowing()
{
    m_offScreen->setHolding(false);
}

void ContentView::windowSetAside()
{
    if (!m_shown)
        m_offScreen->setHolding(true);
}

void ContentView::windowShown()
{
    m_offScreen->setHolding(false);
    m_shown = true;
    // The rows' AI menus, the welcome and the health check show whether the model answers: while
    // the window shows, that follows a model server that starts or stops.
    if (m_services.ai)
        m_services.ai->setKeptFresh(true);
    m_rowClock->setTicking(true);
    m_rowClock->refresh();
    m_list->prime();
    if (onMain())
        mainContentAppeared();
}

void ContentView::windowBuilding()
{
    m_offScreen->setHolding(false);
    // The rows are in the list before the list's view is made: its first rows are then made with
    // the rest of the window, in slices, instead of all at once when the first is selected.
    m_list->prime();
}

void ContentView::windowBuilt()
{
    m_list->prime();
    // The first row's preview and quick actions (the text's readers load with them) are made too.
    if (onMain())
        m_list->selectFirst();
}

void ContentView::windowHidden()
{
    m_shown = false;
    m_offScreen->setHolding(true);
    if (m_services.ai)
        m_services.ai->setKeptFresh(false);
    m_rowClock->setTicking(false);
    m_warmUp->cancel();
    m_route->noteWindowHidden();
}

void ContentView::windowActivated()
{
    if (!m_shown || !onMain())
        return;
    // A prompt chosen in a menu opened while the menu had the keyboard: the window is activated
    // again once the menu is gone, and the keys go to the prompt.
    if (m_promptOpen)
        Q_EMIT promptFocusWanted();
    else if (m_searchFocused)
        Q_EMIT searchFocusWanted();
}

void ContentView::promptOpened()
{
    if (!m_promptOpen) {
        m_promptOpen = true;
        m_searchFocusedBeforePrompt = m_searchFocused;
    }
    Q_EMIT promptFocusWanted();
}

void ContentView::promptMaybeClosed()
{
    if (!m_promptOpen || m_searchBars->namePrompt())
        return;
    m_promptOpen = false;
    if (!m_shown || !onMain())
        return;
    if (m_searchFocusedBeforePrompt) {
        setSearchFocused(true);
        Q_EMIT searchFocusWanted();
    } else {
        Q_EMIT focusBeforePromptWanted();
    }
}

void ContentView::mainContentAppeared()
{
    if (ProposalQueue* proposals = m_services.proposals)
        proposals->expire(m_clock->now());
    // The screen that showed (the lock's password field, the settings) had the keyboard: it comes
    // back to the search field, also when the field counted as focused all along.
    setSearchFocused(true);
    Q_EMIT searchFocusWanted();
    m_list->selectFirst();
    m_warmUp->schedule();
}

void ContentView::paneChanged()
{
    const bool open = m_preview->isPreviewing() || m_preview->isComparing();
    if (open == m_paneOpen)
        return;
    m_paneOpen = open;
    if (open) {
        m_searchFocusedBeforePane = m_searchFocused;
        return;
    }
    if (!m_shown || !onMain())
        return;
    if (m_searchFocusedBeforePane) {
        setSearchFocused(true);
        Q_EMIT searchFocusWanted();
    } else {
        Q_EMIT listFocusWanted();
    }
}

void ContentView::editingChanged()
{
    const bool editing = m_preview->pane()->editing();
    if (editing == m_editing)
        return;
    m_editing = editing;
    if (!m_shown || !onMain() || !m_preview->isPreviewing())
        return;
    if (editing) {
        Q_EMIT editorFocusWanted();
    } else if (m_searchFocusedBeforePane) {
        // The preview's keys (Space goes back) come through the search field.
        setSearchFocused(true);
        Q_EMIT searchFocusWanted();
    } else {
        Q_EMIT listFocusWanted();
    }
}

void ContentView::warm()
{
    // Both hand their work to the background; the history is read afresh now.
    if (m_services.retriever) {
        // The history's chunks cost a reference each here; the list is joined off the main thread.
        (void)QtConcurrent::run([retriever = m_services.retriever, chunks = m_services.store.items().snapshot()] {
            QList<ClipItem> items;
            for (const QList<ClipItem>& chunk : chunks)
                items.append(chunk);
            retriever->warm(items);
        });
    }
    if (m_services.meaning)
        m_services.meaning->refresh(m_services.store.items());
}

// --- Keys ----------------------------------------------------------------------------------------

WindowTypes::KeyOutcome ContentView::handleKeyEvent(int key, int modifiers, quint32 nativeScanCode, const QString& text)
{
    KeyPress press;
    press.key = key;
    press.modifiers = Qt::KeyboardModifiers(modifiers);
    press.nativeScanCode = nativeScanCode;
    press.text = text;
    return handleKey(press);
}

WindowTypes::KeyOutcome ContentView::handleKey(const KeyPress& press)
{
    const bool main = onMain();
    const WindowTypes::KeyOutcome outcome = m_keys->handle(press);
    if (outcome == WindowTypes::KeyOutcome::closeWindow && main)
        Q_EMIT closeRequested();
    return outcome;
}

// --- Notifications -------------------------------------------------------------------------------

void ContentView::openSettingsNotification()
{
    if (!onMain())
        return;
    m_route->openSettings();
}

void ContentView::openHelpNotification()
{
    if (!onMain())
        return;
    m_route->setShowSettings(false);
    m_route->setShowHelp(true);
}

void ContentView::demoDrive(const QVariant& command)
{
    if (!onMain() || !m_services.demoMode || command.typeId() != QMetaType::QString)
        return;
    const QString text = command.toString();
    if (text == QLatin1String("tab:history"))
        m_route->setTab(WindowTypes::Tab::history);
    else if (text == QLatin1String("tab:snippets"))
        m_route->setTab(WindowTypes::Tab::snippets);
    else if (text == QLatin1String("back"))
        m_route->setShowSettings(false);
    else
        m_query->setQuery(text);
}

void ContentView::demoFindSimilar(const QVariant& id)
{
    if (!onMain() || !m_services.demoMode || id.typeId() != QMetaType::QUuid)
        return;
    if (const std::optional<ClipItem> item = m_services.store.item(id.toUuid()))
        m_similar->findSimilar(*item);
}

} // namespace larkspan
