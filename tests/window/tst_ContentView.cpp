#include "WindowFixture.h"

#include "window/WarmUp.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace larkspan::test {
namespace {

using Screen = ContentView::Screen;
using Slot = ContentView::Slot;
using Area = ContentView::ContentArea;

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
        view->setShowSettings(c.settingsOpen);
        view->setShowHelp(c.helpOpen);
        EXPECT_EQ(view->screen(), c.screen) << int(c.screen);
    }
    // Closing the settings over the help reveals the help.
    view->setShowSettings(true);
    view->setShowHelp(true);
    view->closeSettings();
    EXPECT_EQ(view->screen(), Screen::help);
}

TEST_F(ContentViewTest, SlotsFollowTheirConditions)
{
    add(QStringLiteral("one"));
    makeView();
    EXPECT_EQ(view->visibleSlots(),
              (QList<Slot>{Slot::header, Slot::tabControl, Slot::searchField, Slot::historyGroup, Slot::contentArea}));
    EXPECT_EQ(view->contentArea(), Area::list);

    // One ticked entry already shows the combine bar; an error line and a result card join in.
    view->toggleBasketRow(0);
    view->setErrorMessage(QStringLiteral("It failed"));
    view->setResult(ActionResult{QStringLiteral("Summary"), QStringLiteral("Short"), true, std::nullopt});
    EXPECT_TRUE(view->isSlotShown(Slot::combineBar));
    EXPECT_TRUE(view->isSlotShown(Slot::errorLine));
    EXPECT_TRUE(view->isSlotShown(Slot::resultCard));
    EXPECT_EQ(view->listHeight(), ContentView::listHeightCompact);

    // The Snippets tab keeps the top slots and the content area only.
    view->setTab(ContentView::Tab::snippets);
    EXPECT_EQ(view->visibleSlots(),
              (QList<Slot>{Slot::header, Slot::tabControl, Slot::searchField, Slot::contentArea}));
    EXPECT_EQ(view->contentArea(), Area::snippets);
    EXPECT_TRUE(view->visibleGroupParts().isEmpty());
}

TEST_F(ContentViewTest, ContentAreaPrefersCompareThenPreviewThenList)
{
    const ClipItem a = add(QStringLiteral("a"), 10);
    const ClipItem b = add(QStringLiteral("b"));
    makeView();
    view->setIsPreviewing(true);
    EXPECT_EQ(view->contentArea(), Area::preview);
    view->setComparing(ComparePair{a, b});
    EXPECT_EQ(view->contentArea(), Area::compare);
    view->setComparing(std::nullopt);
    EXPECT_EQ(view->contentArea(), Area::preview);
    // A selection that is no longer listed shows the list instead of the preview.
    view->setSelection(QUuid::createUuid());
    EXPECT_EQ(view->contentArea(), Area::list);
    view->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(view->contentArea(), Area::empty);
    EXPECT_EQ(view->emptyTitle(), QStringLiteral("No matches"));
    view->setQuery(QStringLiteral("   "));
    EXPECT_EQ(view->emptyTitle(), QStringLiteral("No matches"));
}

TEST_F(ContentViewTest, EmptyHistoryShowsItsOwnState)
{
    makeView();
    EXPECT_EQ(view->contentArea(), Area::empty);
    EXPECT_EQ(view->emptyTitle(), QStringLiteral("Nothing copied yet"));
    EXPECT_EQ(view->emptyLine(), QStringLiteral("Copy some text, an image, or a file and it will show up here."));
    EXPECT_EQ(view->savedCountText(), QStringLiteral("0 saved"));
    EXPECT_FALSE(view->selection());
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
    EXPECT_EQ(view->proposalShown(), ids[0]);
    view->setSuggestedSnippet(SuggestedSnippet{QUuid::createUuid(), ids[0]});
    EXPECT_EQ(view->proposalShown(), ids[1]);
    EXPECT_EQ(view->proposalsWaiting(), 2);
    proposals.reject(ids[1]);
    proposals.reject(ids[2]);
    EXPECT_FALSE(view->proposalShown());
    EXPECT_FALSE(view->isSlotShown(Slot::proposalBar));
}

TEST_F(ContentViewTest, NoticesAndHeaderTexts)
{
    // The meaning notice needs the index working with at least 31 entries left.
    EXPECT_FALSE(ContentView::meaningNoticeDue(true, 130, 100));
    EXPECT_TRUE(ContentView::meaningNoticeDue(true, 130, 99));
    EXPECT_FALSE(ContentView::meaningNoticeDue(false, 5000, 0));

    makeView();
    EXPECT_FALSE(view->storageProblem());
    EXPECT_FALSE(view->isSlotShown(Slot::accessNotice));
    EXPECT_EQ(ContentView::accessNoticeTitle(), QStringLiteral("Larkspan can't see your copies"));

    // Release notes: none before the welcome and without a seen version; "Got it" records it.
    releaseNote = ReleaseNote{QStringLiteral("New in 1.4"), {QStringLiteral("Faster search")}};
    settings.setHasSeenWelcome(false);
    makeView();
    EXPECT_FALSE(view->whatsNewNote());
    settings.setHasSeenWelcome(true);
    EXPECT_EQ(view->whatsNewNote(), releaseNote);
    EXPECT_EQ(view->whatsNewPoints(), QStringList{QStringLiteral("•  Faster search")});
    view->whatsNewGotIt();
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral("1.4.0"));
    EXPECT_FALSE(view->whatsNewNote());
}

TEST_F(ContentViewTest, StorageNoticeShowsTheSaveFailureBeforeALoadProblem)
{
    // A damaged history file gives a load problem at start.
    writeFile(historyPath(), "{ not json");
    makeStore();
    ASSERT_TRUE(store->loadProblem());
    makeView();
    EXPECT_EQ(view->storageProblem(), store->loadProblem());
    EXPECT_TRUE(view->storageDismissable());
    view->dismissLoadProblem();
    EXPECT_FALSE(view->storageProblem());
}

TEST_F(ContentViewTest, ChangeHandlersFollowTheMainContent)
{
    int age = 10;
    for (const char* text : {"c", "b", "a"})
        add(QString::fromLatin1(text), age--);
    makeView();
    const ClipItem anchor = store->at(2);

    // A query leaves the similar listing and resets literal search, selection and preview.
    view->setSimilarTo(anchor);
    view->setSimilarOrder({anchor.id});
    view->setIsPreviewing(true);
    view->setQuery(QStringLiteral("b"));
    EXPECT_FALSE(view->similarTo());
    EXPECT_FALSE(view->isPreviewing());
    EXPECT_EQ(view->selectedItem()->text, QStringLiteral("b"));
    view->setLiteralSearch(true);
    view->setQuery(QStringLiteral("a"));
    EXPECT_FALSE(view->literalSearch());

    // An empty query keeps the listing but still resets the rest.
    view->setSimilarTo(anchor);
    view->setSimilarOrder({anchor.id});
    view->setQuery(QString());
    EXPECT_TRUE(view->similarTo());

    // A collection chip keeps the preview open and moves the selection to the first row.
    view->setIsPreviewing(true);
    view->setSelection(store->at(2).id);
    view->setCollectionFilter(QStringLiteral("none"));
    EXPECT_TRUE(view->isPreviewing());
    EXPECT_FALSE(view->similarTo());
    EXPECT_FALSE(view->selection());

    // Switching tabs closes the preview.
    view->setTab(ContentView::Tab::snippets);
    EXPECT_FALSE(view->isPreviewing());

    // While another screen shows, a query change runs none of it.
    view->setTab(ContentView::Tab::history);
    view->setCollectionFilter(std::nullopt);
    view->setShowSettings(true);
    view->setIsPreviewing(true);
    view->setQuery(QStringLiteral("b"));
    EXPECT_TRUE(view->isPreviewing());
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
    EXPECT_EQ(view->selectedItem()->text, QStringLiteral("new"));
    EXPECT_EQ(proposals.pendingCount(), 0);
    (void)made;

    // Closing and opening keeps the query and the ticked entries; the selection goes to the top.
    view->setQuery(QStringLiteral("o"));
    view->toggleBasketRow(0);
    view->windowHidden();
    view->windowShown();
    EXPECT_EQ(view->query(), QStringLiteral("o"));
    EXPECT_EQ(view->basket().size(), 1);
    // Leaving the settings counts as the main content appearing again.
    view->moveSelection(1);
    view->openSettings();
    EXPECT_EQ(view->screen(), Screen::settings);
    view->closeSettings();
    EXPECT_EQ(view->selectedRow(), 0);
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
        {"on the settings screen", [&] { view->openSettings(); }, false},
        {"back on the main content", [&] { view->closeSettings(); }, true},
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

TEST_F(ContentViewTest, AppearancesWithinHalfASecondQueueOneWarmUp)
{
    int runs = 0;
    WarmUp warm(clock, [&] { ++runs; });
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
    view->setSettingsPage(ContentView::SettingsPage::privacy);
    view->openSettingsNotification();
    EXPECT_EQ(view->settingsPage(), ContentView::SettingsPage::general);
    EXPECT_TRUE(view->showSettings());
    // The settings show: the help notification is not received.
    view->openHelpNotification();
    EXPECT_FALSE(view->showHelp());

    view->closeSettings();
    view->openHelpNotification();
    EXPECT_TRUE(view->showHelp());

    // Demonstration commands need the demonstration mode.
    view->closeHelp();
    view->demoDrive(QStringLiteral("tab:snippets"));
    EXPECT_EQ(view->tab(), ContentView::Tab::history);
    demoMode = true;
    makeView();
    view->demoDrive(QStringLiteral("tab:snippets"));
    EXPECT_EQ(view->tab(), ContentView::Tab::snippets);
    view->demoDrive(QStringLiteral("find me"));
    EXPECT_EQ(view->query(), QStringLiteral("find me"));
    view->demoDrive(42); // not a string
    EXPECT_EQ(view->query(), QStringLiteral("find me"));
    // "back" closes the settings and leaves the help as it was.
    view->setShowSettings(true);
    view->setShowHelp(true);
    view->setShowSettings(false);
    view->demoDrive(QStringLiteral("back")); // the help shows now: not received
    EXPECT_TRUE(view->showHelp());
}

TEST_F(ContentViewTest, PromptsOpenWithTheirText)
{
    const ClipItem noted = add(QStringLiteral("x"), 0, [](ClipItem& i) { i.setNote(QStringLiteral("my note")); });
    makeView();
    view->noteRow(0);
    EXPECT_EQ(view->promptText(), QStringLiteral("my note"));
    EXPECT_EQ(view->namePrompt()->kind(), WindowTypes::PromptKind::note);
    view->setNamePrompt(NamePrompt{NamePrompt::Rename{QStringLiteral("Work")}});
    EXPECT_EQ(view->promptText(), QStringLiteral("Work"));
    view->newCollectionRow(0);
    EXPECT_EQ(view->promptText(), QString());
    EXPECT_EQ(view->tabTitles(), (QStringList{"History", "Snippets"}));
    (void)noted;
}

TEST_F(ContentViewTest, UndoNoticeIsAnnouncedWithTheLinuxKey)
{
    add(QStringLiteral("gone"));
    makeView();
    view->announcer().setScreenReaderActive(true);
    QSignalSpy spoken(&view->announcer(), &Announcer::announced);
    view->deleteRow(0);
    ASSERT_EQ(spoken.size(), 1);
    EXPECT_TRUE(spoken.at(0).at(0).toString().endsWith(QStringLiteral(". Press Ctrl+Z to undo.")));
}

} // namespace
} // namespace larkspan::test
