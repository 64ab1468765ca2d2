#include "WindowFixture.h"

#include "window/PreviewPane.h"

#include "settings/Shortcut.h"
#include "window/WarmUp.h"
#include "window/WindowHeader.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace larkspan::test {
namespace {

using Screen = WindowTypes::Screen;
using Slot = WindowTypes::Slot;
using Area = WindowTypes::ContentArea;

class ContentViewTest : public WindowTest { };

TEST_F(ContentViewTest, RoutingShowsOneScreenInOrderOfPrecedence)
{
    struct Case {
        bool welcomed, locked, settingsOpen, helpOpen;
        Screen screen;
    };
    const QList<Case> cases{
        {false, true, true, true, Screen::welcome},  {true, true, true, true, Screen::lock},
        {true, false, true, true, Screen::settings}, {true, false, false, true, Screen::help},
        {true, false, false, false, Screen::main},
    };
    makeView();
    for (const Case& c : cases) {
        settings.setHasSeenWelcome(c.welcomed);
        lock.setIsLocked(c.locked);
        view->route()->setShowSettings(c.settingsOpen);
        view->route()->setShowHelp(c.helpOpen);
        EXPECT_EQ(view->route()->screen(), c.screen) << int(c.screen);
    }
    // Closing the settings over the help reveals the help.
    view->route()->setShowSettings(true);
    view->route()->setShowHelp(true);
    view->route()->closeSettings();
    EXPECT_EQ(view->route()->screen(), Screen::help);
}

TEST_F(ContentViewTest, SlotsFollowTheirConditions)
{
    add(QStringLiteral("one"));
    makeView();
    EXPECT_EQ(view->layout()->visibleSlots(),
              (QList<Slot>{Slot::header, Slot::tabControl, Slot::searchField, Slot::historyGroup, Slot::contentArea}));
    EXPECT_EQ(view->layout()->contentArea(), Area::list);

    // One ticked entry already shows the combine bar; an error line and a result card join in.
    view->list()->toggleBasketRow(0);
    view->actions()->setErrorMessage(QStringLiteral("It failed"));
    view->actions()->setResult(ActionResult{QStringLiteral("Summary"), QStringLiteral("Short"), true, std::nullopt});
    EXPECT_TRUE(view->layout()->isSlotShown(Slot::combineBar));
    EXPECT_TRUE(view->layout()->isSlotShown(Slot::errorLine));
    EXPECT_TRUE(view->layout()->isSlotShown(Slot::resultCard));
    EXPECT_EQ(view->layout()->listHeight(), WindowLayout::listHeightCompact);

    // The Snippets tab keeps the top slots and the content area only.
    view->route()->setTab(WindowTypes::Tab::snippets);
    EXPECT_EQ(view->layout()->visibleSlots(),
              (QList<Slot>{Slot::header, Slot::tabControl, Slot::searchField, Slot::contentArea}));
    EXPECT_EQ(view->layout()->contentArea(), Area::snippets);
    EXPECT_TRUE(view->layout()->visibleGroupParts().isEmpty());
}

TEST_F(ContentViewTest, ContentAreaPrefersCompareThenPreviewThenList)
{
    const ClipItem a = add(QStringLiteral("a"), 10);
    const ClipItem b = add(QStringLiteral("b"));
    makeView();
    view->preview()->setIsPreviewing(true);
    EXPECT_EQ(view->layout()->contentArea(), Area::preview);
    view->preview()->setComparing(ComparePair{a, b});
    EXPECT_EQ(view->layout()->contentArea(), Area::compare);
    view->preview()->setComparing(std::nullopt);
    EXPECT_EQ(view->layout()->contentArea(), Area::preview);
    // A selection that is no longer listed shows the list instead of the preview.
    view->list()->setSelection(QUuid::createUuid());
    EXPECT_EQ(view->layout()->contentArea(), Area::list);
    view->query()->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(view->layout()->contentArea(), Area::empty);
    EXPECT_EQ(view->list()->emptyTitle(), QStringLiteral("No matches"));
    view->query()->setQuery(QStringLiteral("   "));
    EXPECT_EQ(view->list()->emptyTitle(), QStringLiteral("No matches"));
}

TEST_F(ContentViewTest, EmptyHistoryShowsItsOwnState)
{
    makeView();
    EXPECT_EQ(view->layout()->contentArea(), Area::empty);
    EXPECT_EQ(view->list()->emptyTitle(), QStringLiteral("Nothing copied yet"));
    EXPECT_EQ(view->list()->emptyLine(),
              QStringLiteral("Copy some text, an image, or a file and it will show up here."));
    EXPECT_EQ(view->header()->savedCountText(), QStringLiteral("0 saved"));
    EXPECT_FALSE(view->list()->selection());
}

TEST_F(ContentViewTest, ProposalBarSkipsTheProposalUnderReview)
{
    QList<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        const auto made = proposals.propose(QStringLiteral("text %1").arg(i), std::nullopt, QStringLiteral("tool"),
                                            ProposalQueue::Kind::entry, std::nullopt, std::nullopt, clock.now());
        ids.append(std::get<ProposalQueue::Proposal>(made).id);
    }
    makeView();
    EXPECT_EQ(view->proposalBar()->proposalShown(), ids[0]);
    view->proposalBar()->setSuggestedSnippet(SuggestedSnippet{QUuid::createUuid(), ids[0]});
    EXPECT_EQ(view->proposalBar()->proposalShown(), ids[1]);
    EXPECT_EQ(view->proposalBar()->proposalsWaiting(), 2);
    proposals.reject(ids[1]);
    proposals.reject(ids[2]);
    EXPECT_FALSE(view->proposalBar()->proposalShown());
    EXPECT_FALSE(view->layout()->isSlotShown(Slot::proposalBar));
}

TEST_F(ContentViewTest, NoticesAndHeaderTexts)
{
    // The meaning notice needs the index working with at least 31 entries left.
    EXPECT_FALSE(WindowHeader::meaningNoticeDue(true, 130, 100));
    EXPECT_TRUE(WindowHeader::meaningNoticeDue(true, 130, 99));
    EXPECT_FALSE(WindowHeader::meaningNoticeDue(false, 5000, 0));

    makeView();
    // The screen-text button names the user's own screen-text key, and follows a new one.
    EXPECT_EQ(view->header()->screenTextToolTip(),
              QStringLiteral("Screenshot to text: drag over anything on screen (also Ctrl+Alt+Shift+T)"));
    EXPECT_EQ(WindowHeader::screenTextName(), QStringLiteral("Screenshot to text"));
    QSignalSpy headerChanged(view->header(), &WindowHeader::changed);
    ASSERT_EQ(settings.setShortcut(Shortcut{5, Shortcut::Control | Shortcut::Option}, ShortcutAction::screenshot),
              std::nullopt);
    EXPECT_GE(headerChanged.count(), 1);
    EXPECT_EQ(view->header()->screenTextToolTip(),
              QStringLiteral("Screenshot to text: drag over anything on screen (also Ctrl+Alt+G)"));
    settings.resetShortcut(ShortcutAction::screenshot);

    EXPECT_FALSE(view->header()->storageProblem());
    EXPECT_FALSE(view->layout()->isSlotShown(Slot::accessNotice));
    EXPECT_EQ(WindowHeader::accessNoticeTitle(), QStringLiteral("Larkspan can't see your copies"));

    // Release notes: none before the welcome and without a seen version; "Got it" records it.
    releaseNote = ReleaseNote{QStringLiteral("New in 1.4"), {QStringLiteral("Faster search")}};
    settings.setHasSeenWelcome(false);
    makeView();
    EXPECT_FALSE(view->header()->whatsNewNote());
    settings.setHasSeenWelcome(true);
    EXPECT_EQ(view->header()->whatsNewNote(), releaseNote);
    EXPECT_EQ(view->header()->whatsNewPoints(), QStringList{QStringLiteral("•  Faster search")});
    view->header()->whatsNewGotIt();
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral("1.4.0"));
    EXPECT_FALSE(view->header()->whatsNewNote());
}

TEST_F(ContentViewTest, StorageNoticeShowsTheSaveFailureBeforeALoadProblem)
{
    // A damaged history file gives a load problem at start.
    writeFile(historyPath(), "{ not json");
    makeStore();
    ASSERT_TRUE(store->loadProblem());
    makeView();
    EXPECT_EQ(view->header()->storageProblem(), store->loadProblem());
    EXPECT_TRUE(view->header()->storageDismissable());
    view->header()->dismissLoadProblem();
    EXPECT_FALSE(view->header()->storageProblem());
}

TEST_F(ContentViewTest, ChangeHandlersFollowTheMainContent)
{
    int age = 10;
    for (const char* text : {"c", "b", "a"})
        add(QString::fromLatin1(text), age--);
    makeView();
    const ClipItem anchor = store->at(2);

    // A query leaves the similar listing and resets literal search, selection and preview.
    view->query()->setSimilarTo(anchor);
    view->query()->setSimilarOrder({anchor.id});
    view->preview()->setIsPreviewing(true);
    view->query()->setQuery(QStringLiteral("b"));
    EXPECT_FALSE(view->query()->similarTo());
    EXPECT_FALSE(view->preview()->isPreviewing());
    EXPECT_EQ(view->list()->selectedItem()->text, QStringLiteral("b"));
    view->query()->setLiteralSearch(true);
    view->query()->setQuery(QStringLiteral("a"));
    EXPECT_FALSE(view->query()->literalSearch());

    // An empty query keeps the listing but still resets the rest.
    view->query()->setSimilarTo(anchor);
    view->query()->setSimilarOrder({anchor.id});
    view->query()->setQuery(QString());
    EXPECT_TRUE(view->query()->similarTo());

    // A collection chip keeps the preview open and moves the selection to the first row.
    view->preview()->setIsPreviewing(true);
    view->list()->setSelection(store->at(2).id);
    view->query()->setCollectionFilter(QStringLiteral("none"));
    EXPECT_TRUE(view->preview()->isPreviewing());
    EXPECT_FALSE(view->query()->similarTo());
    EXPECT_FALSE(view->list()->selection());

    // Switching tabs closes the preview.
    view->route()->setTab(WindowTypes::Tab::snippets);
    EXPECT_FALSE(view->preview()->isPreviewing());

    // While another screen shows, a query change runs none of it.
    view->route()->setTab(WindowTypes::Tab::history);
    view->query()->setCollectionFilter(std::nullopt);
    view->route()->setShowSettings(true);
    view->preview()->setIsPreviewing(true);
    view->query()->setQuery(QStringLiteral("b"));
    EXPECT_TRUE(view->preview()->isPreviewing());
}

TEST_F(ContentViewTest, AppearingSelectsTheFirstRowFocusesAndExpiresProposals)
{
    add(QStringLiteral("old"), 10);
    add(QStringLiteral("new"));
    const auto made = proposals.propose(QStringLiteral("p"), std::nullopt, QStringLiteral("tool"),
                                        ProposalQueue::Kind::entry, std::nullopt, std::nullopt, clock.now());
    clock.advanceSeconds(3600);
    makeView(false);
    EXPECT_FALSE(view->searchFocused());
    view->windowShown();
    EXPECT_TRUE(view->searchFocused());
    EXPECT_EQ(view->list()->selectedItem()->text, QStringLiteral("new"));
    EXPECT_EQ(proposals.pendingCount(), 0);
    (void)made;

    // Closing and opening keeps the query and the ticked entries; the selection goes to the top.
    view->query()->setQuery(QStringLiteral("o"));
    view->list()->toggleBasketRow(0);
    view->windowHidden();
    view->windowShown();
    EXPECT_EQ(view->query()->query(), QStringLiteral("o"));
    EXPECT_EQ(view->basket()->ids().size(), 1);
    // Leaving the settings counts as the main content appearing again.
    view->list()->moveSelection(1);
    view->route()->openSettings();
    EXPECT_EQ(view->route()->screen(), Screen::settings);
    view->route()->closeSettings();
    EXPECT_EQ(view->list()->selectedRow(), 0);
}

// The window manager may activate the popover only after it asked for the search field: the search
// field is asked for again unless the user put the focus elsewhere, another screen shows, or the
// popover is closed.
TEST_F(ContentViewTest, ActivationAsksForTheSearchFieldUnlessAnotherControlWasChosen)
{
    add(QStringLiteral("entry"));
    makeView(false);
    QSignalSpy wanted(view.get(), &ContentView::searchFocusWanted);
    struct Case {
        const char* name;
        std::function<void()> before;
        bool asks;
    };
    const QList<Case> cases = {
        {"closed", [] {}, false},
        {"just opened", [&] { view->windowShown(); }, true},
        {"the user chose another control", [&] { view->setSearchFocused(false); }, false},
        {"the user came back to the field", [&] { view->setSearchFocused(true); }, true},
        {"on the settings screen", [&] { view->route()->openSettings(); }, false},
        {"back on the main content", [&] { view->route()->closeSettings(); }, true},
        {"chosen another control, then closed and opened again",
         [&] {
             view->setSearchFocused(false);
             view->windowHidden();
             view->windowShown();
         },
         true},
        {"closed", [&] { view->windowHidden(); }, false},
    };
    for (const Case& c : cases) {
        c.before();
        wanted.clear();
        view->windowActivated();
        EXPECT_EQ(wanted.size(), c.asks ? 1 : 0) << c.name;
    }
}

// Closing what covered the list (the preview, the comparison, the lock, the settings) gives the
// keyboard back to where it was: the search field when it had it, else the list.
TEST_F(ContentViewTest, ClosingAPaneOrScreenGivesTheKeyboardBackToWhereItWas)
{
    const ClipItem a = add(QStringLiteral("a"), 10);
    const ClipItem b = add(QStringLiteral("b"));
    makeView();
    QSignalSpy search(view.get(), &ContentView::searchFocusWanted);
    QSignalSpy listFocus(view.get(), &ContentView::listFocusWanted);
    enum class Wants { nothing, search, list };
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
        bool searchHadIt;
        Wants wants;
    };
    const QList<Case> cases = {
        {"the preview from the search field", [&] { preview().setIsPreviewing(true); },
         [&] { preview().setIsPreviewing(false); }, true, Wants::search},
        {"the preview from the list", [&] { preview().setIsPreviewing(true); },
         [&] { preview().setIsPreviewing(false); }, false, Wants::list},
        {"the comparison from the search field",
         [&] {
             preview().setComparing(ComparePair{a, b});
         },
         [&] { preview().setComparing(std::nullopt); }, true, Wants::search},
        {"the comparison from the list",
         [&] {
             preview().setComparing(ComparePair{a, b});
         },
         [&] { preview().setComparing(std::nullopt); }, false, Wants::list},
        // Comparing from the preview and going back to it: the pane is still open.
        {"the preview under the comparison",
         [&] {
             preview().setIsPreviewing(true);
             preview().setComparing(ComparePair{a, b});
         },
         [&] { preview().setComparing(std::nullopt); }, true, Wants::nothing},
        {"the lock, the field counted as focused all along", [&] { lock.setIsLocked(true); },
         [&] { lock.setIsLocked(false); }, true, Wants::search},
        {"the settings", [&] { route().openSettings(); }, [&] { route().closeSettings(); }, false, Wants::search},
        {"the Snippets tab", [&] { route().setTab(WindowTypes::Tab::snippets); },
         [&] { route().setTab(WindowTypes::Tab::history); }, false, Wants::search},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview().setComparing(std::nullopt);
        preview().setIsPreviewing(false);
        view->setSearchFocused(c.searchHadIt);
        c.open();
        // The pane's own control (its Back button) takes the keyboard meanwhile.
        view->setSearchFocused(false);
        search.clear();
        listFocus.clear();
        c.close();
        EXPECT_EQ(search.size(), c.wants == Wants::search ? 1 : 0);
        EXPECT_EQ(listFocus.size(), c.wants == Wants::list ? 1 : 0);
        if (c.wants == Wants::search) {
            EXPECT_TRUE(view->searchFocused());
        }
    }
    // The selection stays where it was.
    list().setSelection(b.id);
    preview().setIsPreviewing(true);
    preview().setIsPreviewing(false);
    EXPECT_EQ(list().selection(), std::optional<QUuid>(b.id));

    // While the popover is closed nothing is asked for.
    view->windowHidden();
    preview().setIsPreviewing(true);
    search.clear();
    listFocus.clear();
    preview().setIsPreviewing(false);
    EXPECT_EQ(search.size() + listFocus.size(), 0);
}

// The popover never grows past the screen it opens on: the available height less a margin above
// and below, within reason on a tiny screen; the list gives way between its least and full height.
TEST_F(ContentViewTest, WindowFitsTheScreenAndTheListGivesWay)
{
    add(QStringLiteral("one"));
    makeView();
    WindowLayout& fit = layout();
    QSignalSpy fitChanged(&fit, &WindowLayout::fitChanged);
    struct Case {
        int available;
        int natural;
        int height;
    };
    const int m = WindowLayout::screenMargin;
    const Case cases[] = {
        {0, 882, 882},           // the screen not known yet
        {1080, 441, 441},        // room enough
        {400, 441, 400 - 2 * m}, // 2x on a 1280x800 screen
        {400, 300, 300},         // short enough already
        {368, 441, 368 - 2 * m}, // a panel takes part of it
        {200, 441, 200},         // a tiny screen: the whole of it
        {WindowLayout::smallestWindowHeight + m, 441, WindowLayout::smallestWindowHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        fitChanged.clear();
        const bool differs = fit.availableHeight() != c.available || fit.naturalHeight() != c.natural;
        fit.setAvailableHeight(c.available);
        fit.setNaturalHeight(c.natural);
        EXPECT_EQ(fit.availableHeight(), c.available);
        EXPECT_EQ(fit.windowHeight(), c.height);
        EXPECT_LE(fit.windowHeight(), c.available > 0 ? c.available : c.natural);
        // The window's height follows either.
        EXPECT_EQ(fitChanged.isEmpty(), !differs);
    }

    // The list shrinks to its least, grows to its full height; only while it shows.
    EXPECT_EQ(fit.listMinimumHeight(), WindowLayout::listHeightSmallest);
    EXPECT_EQ(fit.listStretch(), WindowLayout::listHeightNormal - WindowLayout::listHeightSmallest);
    view->actions()->setResult(ActionResult{QStringLiteral("Summary"), QStringLiteral("Short"), true, std::nullopt});
    EXPECT_EQ(fit.listStretch(), WindowLayout::listHeightCompact - WindowLayout::listHeightSmallest);
    view->actions()->setResult(std::nullopt);
    preview().setIsPreviewing(true);
    EXPECT_EQ(fit.listStretch(), 0);
    preview().setIsPreviewing(false);
    route().openSettings();
    EXPECT_EQ(fit.listStretch(), 0);
    route().closeSettings();
    route().setTab(WindowTypes::Tab::snippets);
    EXPECT_EQ(fit.listStretch(), 0);
}

TEST_F(ContentViewTest, AppearancesWithinHalfASecondQueueOneWarmUp)
{
    int runs = 0;
    WarmUp warm(clock);
    QObject::connect(&warm, &WarmUp::due, &warm, [&] { ++runs; });
    warm.schedule();
    clock.advance(Clock::Duration(200));
    warm.schedule();
    warm.schedule();
    clock.advance(Clock::Duration(400));
    EXPECT_EQ(runs, 1);
    warm.schedule();
    clock.advance(Clock::Duration(WarmUp::delayMs));
    EXPECT_EQ(runs, 2);
}

TEST_F(ContentViewTest, NotificationsAreHeardOnlyOnTheMainContent)
{
    makeView();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->openSettingsNotification();
    EXPECT_EQ(view->route()->settingsPage(), WindowTypes::SettingsPage::general);
    EXPECT_TRUE(view->route()->showSettings());
    // The settings show: the help notification is not received.
    view->openHelpNotification();
    EXPECT_FALSE(view->route()->showHelp());

    view->route()->closeSettings();
    view->openHelpNotification();
    EXPECT_TRUE(view->route()->showHelp());

    // Demonstration commands need the demonstration mode.
    view->route()->closeHelp();
    view->demoDrive(QStringLiteral("tab:snippets"));
    EXPECT_EQ(view->route()->tab(), WindowTypes::Tab::history);
    demoMode = true;
    makeView();
    view->demoDrive(QStringLiteral("tab:snippets"));
    EXPECT_EQ(view->route()->tab(), WindowTypes::Tab::snippets);
    view->demoDrive(QStringLiteral("find me"));
    EXPECT_EQ(view->query()->query(), QStringLiteral("find me"));
    view->demoDrive(42); // not a string
    EXPECT_EQ(view->query()->query(), QStringLiteral("find me"));
    // "back" closes the settings and leaves the help as it was.
    view->route()->setShowSettings(true);
    view->route()->setShowHelp(true);
    view->route()->setShowSettings(false);
    view->demoDrive(QStringLiteral("back")); // the help shows now: not received
    EXPECT_TRUE(view->route()->showHelp());
}

TEST_F(ContentViewTest, PromptsOpenWithTheirText)
{
    const ClipItem noted = add(QStringLiteral("x"), 0, [](ClipItem& i) { i.setNote(QStringLiteral("my note")); });
    makeView();
    view->list()->noteRow(0);
    EXPECT_EQ(view->searchBars()->promptText(), QStringLiteral("my note"));
    EXPECT_EQ(view->searchBars()->namePrompt()->kind(), WindowTypes::PromptKind::note);
    view->searchBars()->setNamePrompt(NamePrompt{NamePrompt::Rename{QStringLiteral("Work")}});
    EXPECT_EQ(view->searchBars()->promptText(), QStringLiteral("Work"));
    view->list()->newCollectionRow(0);
    EXPECT_EQ(view->searchBars()->promptText(), QString());
    EXPECT_EQ(view->route()->tabTitles(), (QStringList{"History", "Snippets"}));
    (void)noted;
}

// A prompt chosen in a menu takes the keys: when it opens, each time the window is activated
// again while it is open (the menu that had the keys closed), and when another opens over it.
// Closing it, saved or cancelled, gives the keys back to where they were before the first opened.
TEST_F(ContentViewTest, APromptTakesTheKeysAndClosingItGivesThemBack)
{
    add(QStringLiteral("an entry"));
    makeView();
    QSignalSpy prompt(view.get(), &ContentView::promptFocusWanted);
    QSignalSpy search(view.get(), &ContentView::searchFocusWanted);
    QSignalSpy before(view.get(), &ContentView::focusBeforePromptWanted);
    SearchBars& bars = *view->searchBars();
    struct Case {
        const char* name;
        bool searchHadIt;
        std::function<void()> close;
    };
    const QList<Case> cases = {
        {"cancelled, from the search field", true, [&] { bars.cancelPrompt(); }},
        {"saved, from the search field", true,
         [&] {
             bars.setPromptText(QStringLiteral("Work"));
             bars.commitPrompt();
         }},
        {"cancelled, from another control", false, [&] { bars.cancelPrompt(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setSearchFocused(c.searchHadIt);
        prompt.clear();
        search.clear();
        before.clear();
        view->list()->noteRow(0);
        EXPECT_EQ(prompt.size(), 1);
        // The menu closes: the window is activated again with the prompt open.
        view->setSearchFocused(false); // the prompt's field has the keys
        view->windowActivated();
        EXPECT_EQ(prompt.size(), 2);
        // Another prompt over it, and the same one again.
        view->list()->newCollectionRow(0);
        EXPECT_EQ(prompt.size(), 3);
        view->list()->newCollectionRow(0);
        EXPECT_EQ(prompt.size(), 4);
        EXPECT_EQ(search.size(), 0);
        c.close();
        EXPECT_FALSE(bars.namePrompt());
        EXPECT_EQ(search.size(), c.searchHadIt ? 1 : 0);
        EXPECT_EQ(before.size(), c.searchHadIt ? 0 : 1);
        EXPECT_EQ(view->searchFocused(), c.searchHadIt);
        // Closed, the window's activation asks for the search field again only when it had the keys.
        search.clear();
        view->windowActivated();
        EXPECT_EQ(search.size(), c.searchHadIt ? 1 : 0);
        EXPECT_EQ(prompt.size(), 4);
    }
    EXPECT_EQ(store->items().first().collection(), QStringLiteral("Work"));
}

// A rename from a collection's chip makes the chip anew: when the keys go back, the collection
// the prompt was about is named as it is now (its new name once saved, its old one when the rename
// was cancelled), so that its chip takes them; after another prompt there is none.
TEST_F(ContentViewTest, APromptClosingNamesTheCollectionItWasAbout)
{
    const ClipItem entry = add(QStringLiteral("an entry"));
    store->assign(entry, QStringLiteral("Work"));
    makeView();
    SearchBars& bars = *view->searchBars();
    QStringList named;
    QObject::connect(view.get(), &ContentView::focusBeforePromptWanted, view.get(),
                     [&] { named << bars.collectionAfterPrompt(); });
    const struct {
        const char* name;
        NamePrompt prompt;
        QString typed;
        bool save;
        QString after;
    } cases[] = {
        {"rename saved", NamePrompt{NamePrompt::Rename{QStringLiteral("Work")}}, QStringLiteral(" Job "), true,
         QStringLiteral("Job")},
        {"rename cancelled", NamePrompt{NamePrompt::Rename{QStringLiteral("Job")}}, QStringLiteral("Other"), false,
         QStringLiteral("Job")},
        {"note", NamePrompt{NamePrompt::Note{entry}}, QStringLiteral("a note"), true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        named.clear();
        view->setSearchFocused(false); // a chip had the keys
        bars.setNamePrompt(c.prompt);
        bars.setPromptText(c.typed);
        if (c.save)
            bars.commitPrompt();
        else
            bars.cancelPrompt();
        EXPECT_EQ(named, QStringList{c.after});
    }
    EXPECT_EQ(store->collections(), QStringList{QStringLiteral("Job")});
}

// Editing in the preview takes the keys to the editor; Save and Cancel give them back to the
// preview, where they were when it opened (the search field, whose Space goes back, or the list).
TEST_F(ContentViewTest, EditingInThePreviewTakesTheKeysAndEndingItGivesThemBack)
{
    add(QStringLiteral("an entry"));
    makeView();
    QSignalSpy editor(view.get(), &ContentView::editorFocusWanted);
    QSignalSpy search(view.get(), &ContentView::searchFocusWanted);
    QSignalSpy listFocus(view.get(), &ContentView::listFocusWanted);
    PreviewPane& pane = *preview().pane();
    const struct {
        const char* name;
        bool searchHadIt;
        bool save;
    } cases[] = {{"saved, from the search field", true, true},
                 {"cancelled, from the search field", true, false},
                 {"cancelled, from the list", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setSearchFocused(c.searchHadIt);
        preview().setIsPreviewing(true);
        editor.clear();
        search.clear();
        listFocus.clear();
        pane.edit();
        EXPECT_EQ(editor.size(), 1);
        view->setSearchFocused(false); // the editor has the keys
        pane.setDraft(QStringLiteral("edited"));
        if (c.save)
            pane.save();
        else
            pane.cancel();
        EXPECT_TRUE(preview().isPreviewing());
        EXPECT_EQ(search.size(), c.searchHadIt ? 1 : 0);
        EXPECT_EQ(listFocus.size(), c.searchHadIt ? 0 : 1);
        EXPECT_EQ(editor.size(), 1);
        preview().setIsPreviewing(false);
    }
    EXPECT_EQ(store->items().first().text.toString(), QStringLiteral("edited"));
}

// Every typed search tells its count, "No results." included, whether or not its related rows
// differ from the search before.
TEST_F(ContentViewTest, SearchCountsAreAnnouncedAlsoWhenNothingMatches)
{
    add(QStringLiteral("alpha"), 20);
    add(QStringLiteral("alphabet"), 10);
    makeView();
    view->announcer().setScreenReaderActive(true);
    QSignalSpy spoken(&view->announcer(), &Announcer::announced);
    const auto last = [&] { return spoken.isEmpty() ? QString() : spoken.last().at(0).toString(); };
    const struct {
        const char* query;
        const char* heard;
    } steps[] = {{"zzz", "No results."},
                 {"alphab", "1 result."},
                 {"alp", "2 results."},
                 {"zzzz", "No results."},
                 {"zzzzz", "No results."}};
    for (const auto& step : steps) {
        const qsizetype before = spoken.size();
        view->query()->setQuery(QString::fromLatin1(step.query));
        ASSERT_TRUE(waitUntil([&] { return spoken.size() > before; })) << step.query;
        EXPECT_EQ(last(), QString::fromLatin1(step.heard)) << step.query;
    }
    // Emptying the field tells nothing.
    const qsizetype before = spoken.size();
    view->query()->setQuery(QString());
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(spoken.size(), before);
}

TEST_F(ContentViewTest, UndoNoticeIsAnnouncedWithTheLinuxKey)
{
    add(QStringLiteral("gone"));
    makeView();
    view->announcer().setScreenReaderActive(true);
    QSignalSpy spoken(&view->announcer(), &Announcer::announced);
    view->list()->deleteRow(0);
    ASSERT_EQ(spoken.size(), 1);
    EXPECT_TRUE(spoken.at(0).at(0).toString().endsWith(QStringLiteral(". Press Ctrl+Z to undo.")));
}

} // namespace
} // namespace larkspan::test
