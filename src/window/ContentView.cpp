#include "window/ContentView.h"

#include "connector/ProposalQueue.h"
#include "pasting/PasteStack.h"
#include "privacy/LockManager.h"
#include "search/MeaningIndex.h"
#include "search/Retriever.h"
#include "search/SearchCoordinator.h"
#include "search/SpotlightIndex.h"
#include "settings/AppSettings.h"
#include "snippets/SnippetStore.h"
#include "window/ActionRunner.h"
#include "window/Announce.h"
#include "window/ApplicableTransforms.h"
#include "window/FilterPipeline.h"
#include "window/HistoryListModel.h"
#include "window/PasteSuggestions.h"
#include "window/PreviewPicture.h"
#include "window/ProposalBar.h"
#include "window/SearchBars.h"
#include "window/SimilarSearch.h"
#include "window/QuickActions.h"
#include "window/RowClock.h"
#include "window/WarmUp.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

namespace {

std::optional<QUuid> uuidFromText(const QString& text)
{
    const QUuid id(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

QString uuidText(const std::optional<QUuid>& id)
{
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

} // namespace

ContentView::ContentView(Services services, SelectCallback onSelect, TypeOutCallback onTypeOut, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_clock(m_services.clock ? m_services.clock : &Clock::system()),
      m_onSelect(std::move(onSelect)), m_onTypeOut(std::move(onTypeOut)),
      m_rowClock(m_services.rowClock ? m_services.rowClock : &RowClock::shared())
{
    std::shared_ptr<const Retriever> retriever = m_services.retriever;
    if (!retriever)
        retriever = std::make_shared<Retriever>();
    m_searcher = std::make_unique<SearchCoordinator>(retriever, m_services.words, *m_clock);
    m_pipeline = std::make_unique<FilterPipeline>(m_services.store);
    if (m_services.isAssistantRequest)
        m_pipeline->setAskTest(m_services.isAssistantRequest);
    m_model = std::make_unique<HistoryListModel>(*this);
    m_announcer = std::make_unique<Announcer>();
    m_transforms = std::make_unique<ApplicableTransforms>(m_services.keyboards, *m_clock);
    m_transforms->followSettings(m_services.settings);
    m_previewPicture = std::make_unique<PreviewPicture>(m_services.store);
    m_warmUp = std::make_unique<WarmUp>(*m_clock, [this] {
        // Both hand their work to the background; the history is read afresh now.
        if (m_services.retriever) {
            // The history's chunks cost a reference each here; the list is joined off the main thread.
            (void)QtConcurrent::run([retriever = m_services.retriever, chunks = store().items().snapshot()] {
                QList<ClipItem> items;
                for (const QList<ClipItem>& chunk : chunks)
                    items.append(chunk);
                retriever->warm(items);
            });
        }
        if (m_services.meaning)
            m_services.meaning->refresh(store().items());
    });
    m_searchBars = std::make_unique<SearchBars>(*this);
    m_similarSearch = std::make_unique<SimilarSearch>(*this, m_services.meaning, m_services.pictures);
    findSimilar = [this](const ClipItem& item) { m_similarSearch->findSimilar(item); };
    m_pasteSuggestions = std::make_unique<PasteSuggestions>(*this, m_services.pasteStats);
    // The snippet offer's slot shows or hides with it.
    connect(m_pasteSuggestions.get(), &PasteSuggestions::changed, this, &ContentView::layoutChanged);
    m_proposalBar = std::make_unique<ProposalBar>(*this);
    m_screen = screen();
    connectServices();
    m_model->listChanged();
    m_actionRunner = std::make_unique<ActionRunner>(*this);
    m_quickActions = std::make_unique<QuickActions>(*this);
    m_actionRunner->setPlaceholders(m_services.placeholders);
    m_quickActions->setPlaceholders(m_services.placeholders);
    connect(m_actionRunner.get(), &ActionRunner::canAskChanged, this, &ContentView::layoutChanged);
}

QObject* ContentView::actionsObject() const
{
    return m_actionRunner.get();
}

ContentView::~ContentView()
{
    if (m_similarTaskCancel)
        m_similarTaskCancel();
}

QDateTime ContentView::now() const
{
    return m_clock->now();
}

void ContentView::connectServices()
{
    ClipboardStore& s = store();
    connect(&s, &ClipboardStore::itemsChanged, this, &ContentView::historyChanged);
    connect(&s, &ClipboardStore::saveFailedChanged, this, &ContentView::headerChanged);
    connect(&s, &ClipboardStore::undoNoticeChanged, this, [this] {
        Q_EMIT headerChanged();
        Q_EMIT layoutChanged();
        const auto notice = store().undoNotice();
        if (m_screen == Screen::main && notice)
            m_announcer->post(notice->title + QStringLiteral(". Press Ctrl+Z to undo."));
    });
    AppSettings& a = settings();
    connect(&a, &AppSettings::hasSeenWelcomeChanged, this, [this] {
        updateScreen();
        Q_EMIT headerChanged();
        Q_EMIT layoutChanged();
    });
    connect(&a, &AppSettings::whatsNewSeenChanged, this, [this] {
        Q_EMIT headerChanged();
        Q_EMIT layoutChanged();
    });
    connect(&a, &AppSettings::showCommandHintsChanged, this, &ContentView::layoutChanged);
    connect(&lock(), &LockManager::isLockedChanged, this, &ContentView::updateScreen);
    connect(&pasteStack(), &PasteStack::isActiveChanged, this, &ContentView::layoutChanged);
    if (MeaningIndex* index = meaning()) {
        for (auto signal :
             {&MeaningIndex::isWorkingChanged, &MeaningIndex::indexedChanged, &MeaningIndex::eligibleChanged})
            connect(index, signal, this, [this] {
                Q_EMIT headerChanged();
                Q_EMIT layoutChanged();
            });
    }
    if (ProposalQueue* queue = proposals())
        connect(queue, &ProposalQueue::proposalsChanged, this, &ContentView::layoutChanged);
    if (SnippetStore* store = snippets())
        connect(store, &SnippetStore::itemsChanged, this, &ContentView::settleSuggestedSnippet);
    if (QObject* model = ai(); model && model->metaObject()->indexOfSignal("isWorkingChanged()") >= 0)
        connect(model, SIGNAL(isWorkingChanged()), this, SIGNAL(layoutChanged()));
    connect(m_rowClock, &RowClock::nowChanged, m_model.get(), &HistoryListModel::timeChanged);
    connect(m_transforms.get(), &ApplicableTransforms::ready, this,
            [this] { m_model->rowStateChanged({HistoryListModel::TransformsRole}); });
    // The preview's picture follows what the content area shows.
    auto followPreview = [this] {
        if (contentArea() == ContentArea::preview)
            m_previewPicture->show(selectedItem());
        else
            m_previewPicture->release();
    };
    connect(this, &ContentView::layoutChanged, this, followPreview);
    connect(this, &ContentView::selectionChanged, this, followPreview);
}

// --- Routing and layout ----------------------------------------------------------------------------

ContentView::Screen ContentView::screen() const
{
    if (!settings().hasSeenWelcome())
        return Screen::welcome;
    if (lock().isLocked())
        return Screen::lock;
    if (m_showSettings)
        return Screen::settings;
    if (m_showHelp)
        return Screen::help;
    return Screen::main;
}

void ContentView::updateScreen()
{
    const Screen now = screen();
    if (now == m_screen)
        return;
    m_screen = now;
    Q_EMIT screenChanged();
    Q_EMIT layoutChanged();
    if (now == Screen::main && m_shown)
        mainContentAppeared();
}

ContentView::ContentArea ContentView::contentArea() const
{
    if (m_tab == Tab::snippets)
        return ContentArea::snippets;
    if (m_comparing)
        return ContentArea::compare;
    if (m_isPreviewing && selectedItem())
        return ContentArea::preview;
    if (!filteredRows().isEmpty())
        return ContentArea::list;
    return ContentArea::empty;
}

std::optional<QUuid> ContentView::proposalShown() const
{
    if (!proposals())
        return std::nullopt;
    for (const ProposalQueue::Proposal& proposal : proposals()->pending()) {
        if (!m_suggestedSnippet || proposal.id != m_suggestedSnippet->proposal)
            return proposal.id;
    }
    return std::nullopt;
}

int ContentView::proposalsWaiting() const
{
    return proposals() ? std::max(0, proposals()->pendingCount() - 1) : 0;
}

bool ContentView::isSlotShown(Slot slot) const
{
    const bool history = m_tab == Tab::history;
    switch (slot) {
    case Slot::header:
    case Slot::tabControl:
    case Slot::searchField:
    case Slot::contentArea: return true;
    case Slot::accessNotice: return showsAccessNotice();
    case Slot::storageNotice: return storageProblem().has_value();
    case Slot::meaningNotice: return showsMeaningNotice();
    case Slot::whatsNewCard: return whatsNewNote().has_value();
    case Slot::undoBar: return store().undoNotice().has_value();
    case Slot::proposalBar: return proposalShown().has_value();
    case Slot::snippetOffer: return m_pasteSuggestions->hasOffer();
    case Slot::historyGroup: return history;
    case Slot::combineBar: return history && !m_basket.isEmpty();
    case Slot::askRow: return history && m_actionRunner && m_actionRunner->canAsk();
    case Slot::workingRow: return history && ai() && ai()->property("isWorking").toBool();
    case Slot::errorLine: return history && m_errorMessage.has_value();
    case Slot::resultCard: return history && m_result.has_value();
    }
    return false;
}

QList<ContentView::Slot> ContentView::visibleSlots() const
{
    QList<Slot> slots;
    for (int n = int(Slot::header); n <= int(Slot::resultCard); ++n) {
        if (isSlotShown(Slot(n)))
            slots.append(Slot(n));
    }
    return slots;
}

QList<ContentView::GroupPart> ContentView::visibleGroupParts() const
{
    QList<GroupPart> parts;
    if (m_tab != Tab::history)
        return parts;
    if (intent() || m_literalSearch)
        parts.append(GroupPart::intentBar);
    if (m_similarTo)
        parts.append(GroupPart::similarBar);
    if (!collections().isEmpty())
        parts.append(GroupPart::collectionChips);
    if (m_namePrompt)
        parts.append(GroupPart::promptBar);
    if (settings().showCommandHints() && m_services.hasCommandHint && m_services.hasCommandHint(m_query))
        parts.append(GroupPart::commandHint);
    if (m_showSeveralTip)
        parts.append(GroupPart::severalTip);
    return parts;
}

QList<int> ContentView::visibleSlotNumbers() const
{
    QList<int> numbers;
    for (const Slot slot : visibleSlots())
        numbers.append(int(slot));
    return numbers;
}

QList<int> ContentView::visibleGroupPartNumbers() const
{
    QList<int> numbers;
    for (const GroupPart part : visibleGroupParts())
        numbers.append(int(part));
    return numbers;
}

int ContentView::listHeight() const
{
    const bool working = ai() && ai()->property("isWorking").toBool();
    return (m_result || working) ? listHeightCompact : listHeightNormal;
}

QString ContentView::emptyTitle() const
{
    if (m_similarTo)
        return m_similarLooking ? QStringLiteral("Comparing pictures…") : QStringLiteral("Nothing similar");
    return m_query.isEmpty() ? QStringLiteral("Nothing copied yet") : QStringLiteral("No matches");
}

QString ContentView::emptyLine() const
{
    if (m_similarTo)
        return m_similarLooking ? QString()
                                : QStringLiteral("Nothing else in your history looks or reads much like it.");
    return m_query.isEmpty() ? QStringLiteral("Copy some text, an image, or a file and it will show up here.")
                             : QStringLiteral("Try a different search.");
}

QString ContentView::emptySymbol() const
{
    if (m_similarTo)
        return m_similarLooking ? QString() : QStringLiteral("image-x-generic");
    return m_query.isEmpty() ? QStringLiteral("edit-paste") : QStringLiteral("edit-find");
}

// --- State ---------------------------------------------------------------------------------------

QStringList ContentView::tabTitles() const
{
    return {toString(Tab::history), toString(Tab::snippets)};
}

void ContentView::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
    if (m_screen == Screen::main) {
        setIsPreviewing(false);
        leaveSimilarListing();
    }
    Q_EMIT layoutChanged();
}

void ContentView::setShowSettings(bool show)
{
    if (m_showSettings == show)
        return;
    m_showSettings = show;
    Q_EMIT showSettingsChanged();
    updateScreen();
}

void ContentView::setSettingsPage(SettingsPage page)
{
    if (m_settingsPage == page)
        return;
    m_settingsPage = page;
    Q_EMIT settingsPageChanged();
}

void ContentView::setShowHelp(bool show)
{
    if (m_showHelp == show)
        return;
    m_showHelp = show;
    Q_EMIT showHelpChanged();
    updateScreen();
}

void ContentView::setExpandedProposal(const std::optional<QUuid>& id)
{
    if (m_expandedProposal == id)
        return;
    m_expandedProposal = id;
    Q_EMIT expandedProposalChanged();
}

QString ContentView::expandedProposalText() const
{
    return uuidText(m_expandedProposal);
}

void ContentView::setExpandedProposalText(const QString& id)
{
    setExpandedProposal(uuidFromText(id));
}

void ContentView::setCollectionFilter(const std::optional<QString>& name)
{
    if (m_collectionFilter == name)
        return;
    m_collectionFilter = name;
    Q_EMIT collectionFilterChanged();
    pipelineChanged();
    if (m_screen == Screen::main) {
        leaveSimilarListing();
        selectFirst();
    }
}

void ContentView::setCollectionFilterText(const QString& name)
{
    setCollectionFilter(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
}

void ContentView::setItemFilter(const ItemFilter& filter)
{
    if (m_itemFilter == filter)
        return;
    m_itemFilter = filter;
    Q_EMIT itemFilterChanged();
    pipelineChanged();
    if (m_screen == Screen::main) {
        leaveSimilarListing();
        selectFirst();
    }
}

int ContentView::filterKind() const
{
    return m_itemFilter.kind ? int(*m_itemFilter.kind) : -1;
}

void ContentView::setFilterKind(int kind)
{
    ItemFilter filter = m_itemFilter;
    const QList<ItemFilter::Kind> kinds = allItemFilterKinds();
    filter.kind = kind >= 0 && kind < kinds.size() ? std::optional(kinds.at(kind)) : std::nullopt;
    setItemFilter(filter);
}

void ContentView::setFilterApp(const QString& app)
{
    ItemFilter filter = m_itemFilter;
    filter.app = app.isEmpty() ? std::nullopt : std::optional<QString>(app);
    setItemFilter(filter);
}

int ContentView::filterAge() const
{
    return m_itemFilter.age ? int(*m_itemFilter.age) : -1;
}

void ContentView::setFilterAge(int age)
{
    ItemFilter filter = m_itemFilter;
    const QList<ItemFilter::Age> ages = allItemFilterAges();
    filter.age = age >= 0 && age < ages.size() ? std::optional(ages.at(age)) : std::nullopt;
    setItemFilter(filter);
}

void ContentView::setNamePrompt(const std::optional<NamePrompt>& prompt)
{
    if (prompt)
        setPromptText(prompt->initialText());
    if (m_namePrompt == prompt)
        return;
    m_namePrompt = prompt;
    Q_EMIT namePromptChanged();
    Q_EMIT layoutChanged();
}

WindowTypes::PromptKind ContentView::namePromptKind() const
{
    return m_namePrompt ? m_namePrompt->kind() : WindowTypes::PromptKind::none;
}

void ContentView::setPromptText(const QString& text)
{
    if (m_promptText == text)
        return;
    m_promptText = text;
    Q_EMIT promptTextChanged();
}

void ContentView::setLiteralSearch(bool on)
{
    if (m_literalSearch == on)
        return;
    m_literalSearch = on;
    Q_EMIT literalSearchChanged();
    pipelineChanged();
    if (m_screen == Screen::main) {
        startRelatedSearch();
        selectFirst();
    }
}

void ContentView::setIsPreviewing(bool on)
{
    if (m_isPreviewing == on)
        return;
    m_isPreviewing = on;
    Q_EMIT isPreviewingChanged();
    Q_EMIT layoutChanged();
}

void ContentView::setComparing(const std::optional<ComparePair>& pair)
{
    if (m_comparing == pair)
        return;
    m_comparing = pair;
    Q_EMIT comparingChanged();
    Q_EMIT layoutChanged();
}

void ContentView::setSelection(const std::optional<QUuid>& id)
{
    if (m_selection == id)
        return;
    m_selection = id;
    Q_EMIT selectionChanged();
    m_model->rowStateChanged({HistoryListModel::SelectedRole});
    if (m_isPreviewing)
        Q_EMIT layoutChanged();
    if (id) {
        const int row = filteredPosition(*id);
        if (row >= 0)
            Q_EMIT scrollToRow(row);
    }
}

QString ContentView::selectionText() const
{
    return uuidText(m_selection);
}

void ContentView::setSelectionText(const QString& id)
{
    setSelection(uuidFromText(id));
}

QString ContentView::copiedIDText() const
{
    return uuidText(m_copiedID);
}

void ContentView::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    pipelineChanged();
    if (m_screen != Screen::main)
        return;
    if (!query.isEmpty())
        leaveSimilarListing();
    if (m_literalSearch) {
        m_literalSearch = false;
        Q_EMIT literalSearchChanged();
        pipelineChanged();
    }
    startRelatedSearch();
    selectFirst();
    setIsPreviewing(false);
}

void ContentView::setSimilarTo(const std::optional<ClipItem>& item)
{
    const std::optional<QUuid> before = m_similarTo ? std::optional(m_similarTo->id) : std::nullopt;
    m_similarTo = item;
    const std::optional<QUuid> after = item ? std::optional(item->id) : std::nullopt;
    if (before == after)
        return;
    Q_EMIT similarToChanged();
    pipelineChanged();
    if (!after) {
        if (m_similarTaskCancel) {
            m_similarTaskCancel();
            m_similarTaskCancel = nullptr;
        }
        if (m_screen == Screen::main)
            setSimilarLooking(false);
    }
}

QString ContentView::similarToText() const
{
    return m_similarTo ? m_similarTo->id.toString(QUuid::WithoutBraces) : QString();
}

void ContentView::setSnippetDraft(const std::optional<Snippet>& draft)
{
    m_snippetDraft = draft;
    Q_EMIT snippetDraftChanged();
}

void ContentView::setSuggestedSnippet(const std::optional<SuggestedSnippet>& pair)
{
    if (m_suggestedSnippet == pair)
        return;
    m_suggestedSnippet = pair;
    Q_EMIT suggestedSnippetChanged();
    Q_EMIT layoutChanged();
}

void ContentView::settleSuggestedSnippet()
{
    if (!m_suggestedSnippet || !snippets())
        return;
    for (const Snippet& snippet : snippets()->items()) {
        if (snippet.id == m_suggestedSnippet->snippet) {
            if (proposals())
                proposals()->markSnippetSaved(m_suggestedSnippet->proposal, now());
            setSuggestedSnippet(std::nullopt);
            return;
        }
    }
}

void ContentView::raiseOfferRefresh()
{
    ++m_offerRefresh;
    Q_EMIT offerRefreshChanged();
}

void ContentView::setSimilarOrder(const QList<QUuid>& order)
{
    if (m_similarOrder == order)
        return;
    m_similarOrder = order;
    Q_EMIT similarOrderChanged();
    pipelineChanged();
    if (m_screen == Screen::main && m_similarTo)
        m_announcer->post(Announce::similar(int(order.size())));
}

void ContentView::setSimilarLooking(bool on)
{
    if (m_similarLooking == on)
        return;
    m_similarLooking = on;
    Q_EMIT similarLookingChanged();
    Q_EMIT layoutChanged();
}

void ContentView::setBasket(const QList<QUuid>& ids)
{
    if (m_basket == ids)
        return;
    m_basket = ids;
    Q_EMIT basketChanged();
    Q_EMIT layoutChanged();
    m_model->rowStateChanged({HistoryListModel::InBasketRole});
}

QStringList ContentView::basketTexts() const
{
    QStringList ids;
    for (const QUuid& id : m_basket)
        ids.append(id.toString(QUuid::WithoutBraces));
    return ids;
}

void ContentView::setJoiner(Joiner joiner)
{
    if (m_joiner == joiner)
        return;
    m_joiner = joiner;
    Q_EMIT joinerChanged();
}

void ContentView::setShowSeveralTip(bool show)
{
    if (m_showSeveralTip == show)
        return;
    m_showSeveralTip = show;
    Q_EMIT showSeveralTipChanged();
    Q_EMIT layoutChanged();
}

void ContentView::setTranslateText(const std::optional<QString>& text)
{
    if (m_translateText == text)
        return;
    m_translateText = text;
    Q_EMIT translateTextChanged();
}

void ContentView::setTranslateTextValue(const QString& text)
{
    setTranslateText(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void ContentView::setSimilarTask(std::function<void()> cancel)
{
    if (m_similarTaskCancel)
        m_similarTaskCancel();
    m_similarTaskCancel = std::move(cancel);
}

void ContentView::setResult(const std::optional<ActionResult>& result)
{
    if (m_result == result)
        return;
    m_result = result;
    Q_EMIT resultChanged();
    Q_EMIT layoutChanged();
}

void ContentView::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
    Q_EMIT layoutChanged();
}

void ContentView::setErrorMessageText(const QString& text)
{
    setErrorMessage(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void ContentView::setSearchFocused(bool focused)
{
    if (m_searchFocused == focused)
        return;
    m_searchFocused = focused;
    Q_EMIT searchFocusedChanged();
}

// --- Pipeline ------------------------------------------------------------------------------------

const FilterPipeline::Result& ContentView::evaluated() const
{
    FilterPipeline::Inputs inputs;
    inputs.collectionFilter = m_collectionFilter;
    inputs.itemFilter = m_itemFilter;
    inputs.query = m_query;
    inputs.literalSearch = m_literalSearch;
    if (m_similarTo)
        inputs.similarTo = m_similarTo->id;
    inputs.similarOrder = m_similarOrder;
    inputs.relatedOrder = m_relatedOrder;
    inputs.now = now();
    return m_pipeline->evaluate(inputs);
}

const QList<qsizetype>& ContentView::filteredRows() const
{
    return evaluated().rows;
}

qsizetype ContentView::exactCount() const
{
    return evaluated().exactCount;
}

QList<ClipItem> ContentView::filtered() const
{
    QList<ClipItem> items;
    for (const qsizetype row : filteredRows())
        items.append(store().at(row));
    return items;
}

QList<ClipItem> ContentView::exactMatches() const
{
    const FilterPipeline::Result& result = evaluated();
    QList<ClipItem> items;
    for (qsizetype i = 0; i < result.exactCount; ++i)
        items.append(store().at(result.rows.at(i)));
    return items;
}

bool ContentView::showsHeadings() const
{
    return m_query.isEmpty() && !m_similarTo;
}

std::optional<SearchIntent> ContentView::intent() const
{
    return evaluated().intent;
}

QString ContentView::searchTerm() const
{
    return evaluated().term;
}

QString ContentView::intentSummary() const
{
    const auto parsed = intent();
    return parsed ? parsed->summary() : QString();
}

QStringList ContentView::sourceApps() const
{
    return m_pipeline->sourceApps();
}

QStringList ContentView::collections() const
{
    return m_pipeline->collections();
}

QList<ClipItem> ContentView::suggestions() const
{
    return m_services.pasteStats ? m_pasteSuggestions->suggestions() : m_suggestions;
}

std::optional<ClipItem> ContentView::filteredAt(int row) const
{
    const QList<qsizetype>& rows = filteredRows();
    if (row < 0 || row >= rows.size())
        return std::nullopt;
    return store().at(rows.at(row));
}

int ContentView::filteredPosition(const QUuid& id) const
{
    const FilterPipeline::Result& result = evaluated();
    const qsizetype storeRow = store().row(id);
    if (storeRow < 0)
        return -1;
    // The exact matches keep the history's order; the few related rows follow them.
    const auto exactEnd = result.rows.cbegin() + result.exactCount;
    const auto found = std::lower_bound(result.rows.cbegin(), exactEnd, storeRow);
    if (found != exactEnd && *found == storeRow && !m_similarTo)
        return int(found - result.rows.cbegin());
    const auto from = m_similarTo ? result.rows.cbegin() : exactEnd;
    for (auto it = from; it != result.rows.cend(); ++it) {
        if (*it == storeRow)
            return int(it - result.rows.cbegin());
    }
    return -1;
}

ContentView::PictureHint ContentView::pictureHint(const ClipItem& item) const
{
    const QString term = searchTerm();
    if (!item.imageHash() || term.isEmpty())
        return {};
    if (auto excerpt = ClipboardStore::pictureMatch(item.imageText(), term, 60))
        return {std::move(excerpt), std::nullopt};
    if (auto labels = ClipboardStore::labelMatch(item.imageLabels(), term))
        return {std::nullopt, std::move(labels)};
    if (item.imageText()) {
        const QString first = SpotlightIndex::firstLine(*item.imageText());
        if (!first.isEmpty())
            return {first, std::nullopt};
    }
    if (item.imageLabels() && !item.imageLabels()->isEmpty())
        return {std::nullopt, item.imageLabels()->last()};
    return {};
}

void ContentView::startRelatedSearch()
{
    if (!m_relatedOrder.isEmpty()) {
        m_relatedOrder.clear();
        Q_EMIT relatedOrderChanged();
        pipelineChanged();
    }
    const QString term = searchTerm();
    const bool smart = settings().smartSearch() && m_services.retriever;
    // The ranking gets the history's chunks (a reference each) and joins them off the main thread.
    const HistorySequence::Snapshot items =
        (smart && !term.isEmpty()) ? store().items().snapshot() : HistorySequence::Snapshot();
    QPointer<MeaningIndex> index(meaning());
    QPointer<ContentView> self(this);
    m_searcher->start(
        term, items, smart, relatedLimit,
        [index]() -> std::optional<MeaningSnapshot> {
            if (!index)
                return std::nullopt;
            return index->snapshot();
        },
        [self](const QStringList&, const QList<QUuid>& ids) {
            if (self)
                self->relatedDelivered(ids);
        });
}

void ContentView::relatedDelivered(const QList<QUuid>& ids)
{
    const bool changed = m_relatedOrder != ids;
    m_relatedOrder = ids;
    if (changed) {
        Q_EMIT relatedOrderChanged();
        pipelineChanged();
    }
    if (m_selection && filteredPosition(*m_selection) < 0)
        selectFirst();
    if (changed && m_screen == Screen::main && !m_query.isEmpty())
        m_announcer->post(Announce::results(filteredCount()));
}

void ContentView::selectFirst()
{
    const QList<qsizetype>& rows = filteredRows();
    setSelection(rows.isEmpty() ? std::nullopt : std::optional(store().at(rows.first()).id));
}

void ContentView::leaveSimilarListing()
{
    setSimilarTo(std::nullopt);
    setSimilarOrder({});
}

void ContentView::historyChanged()
{
    ++m_historyVersion;
    m_pipeline->historyChanged();
    pipelineChanged();
    Q_EMIT sourceAppsChanged();
    Q_EMIT headerChanged();
}

void ContentView::pipelineChanged()
{
    m_model->listChanged();
    Q_EMIT filteredChanged();
    Q_EMIT layoutChanged();
}

// --- Lifecycle -----------------------------------------------------------------------------------

void ContentView::windowShown()
{
    m_shown = true;
    m_rowClock->refresh();
    m_screen = screen();
    Q_EMIT screenChanged();
    if (m_screen == Screen::main)
        mainContentAppeared();
}

void ContentView::windowHidden()
{
    m_shown = false;
    m_previewPicture->release();
}

void ContentView::windowActivated()
{
    if (m_shown && m_searchFocused && m_screen == Screen::main)
        Q_EMIT searchFocusWanted();
}

void ContentView::mainContentAppeared()
{
    if (proposals())
        proposals()->expire(now());
    setSearchFocused(true);
    selectFirst();
    m_warmUp->schedule();
}

void ContentView::openSettingsNotification()
{
    if (m_screen != Screen::main)
        return;
    setSettingsPage(SettingsPage::general);
    setShowSettings(true);
}

void ContentView::openHelpNotification()
{
    if (m_screen != Screen::main)
        return;
    setShowSettings(false);
    setShowHelp(true);
}

void ContentView::demoDrive(const QVariant& command)
{
    if (m_screen != Screen::main || !m_services.demoMode || command.typeId() != QMetaType::QString)
        return;
    const QString text = command.toString();
    if (text == QLatin1String("tab:history"))
        setTab(Tab::history);
    else if (text == QLatin1String("tab:snippets"))
        setTab(Tab::snippets);
    else if (text == QLatin1String("back"))
        setShowSettings(false);
    else
        setQuery(text);
}

void ContentView::demoFindSimilar(const QVariant& id)
{
    if (m_screen != Screen::main || !m_services.demoMode || id.typeId() != QMetaType::QUuid)
        return;
    const std::optional<ClipItem> item = store().item(id.toUuid());
    if (item && findSimilar)
        findSimilar(*item);
}

} // namespace larkspan
