// The popover with the bars of its search row and its suggestions showing, over a real window
// state: each bar is found on screen with its texts, Ctrl+Z with the focus in the search field is
// the history's undo, and each look is saved (popover-bar-*.png in the build folder; the 2×
// pictures come from a second run of this program with QT_SCALE_FACTOR=2).
#include "PopoverFixture.h"

namespace larkspan::test {
namespace {

// Each test fills the store first, opens the popover, then drives it partly through the view's
// objects and partly with real mouse and key events, and checks the texts found in the window. The
// tests share no state, since the test framework builds a new fixture for each one.
class PopoverBarsTest : public PopoverTest {
protected:
    PopoverBarsTest()
    {
        // Put before the name given to each picture: "proposal" becomes popover-bar-proposal, the
        // stem of the file the run at twice the scale has to produce.
        lookPrefix = QStringLiteral("popover-bar-");
        settleMs = 150;
        makeStore();
    }

    void adjustServices(WindowServices& services) override
    {
        // The window gets pointers to the same objects the tests fill, so a paste recorded in
        // stats or an app set in context is what the popover reads.
        services.pasteStats = &stats;
        services.context = &context;
        services.snippets = &snippets;
    }

    void open() { openPopover(); }

    ClipItem add(const QString& text, int secondsAgo, const std::function<void(ClipItem&)>& edit = {})
    {
        // The age is counted back from the fixture's clock, so 26 * 3600 means 26 hours before its
        // present.
        ClipItem item = textEntry(text, clock.now().addSecs(-secondsAgo));
        // The edit runs before the import, so a pin or a source app is already there when the
        // entry enters the store.
        if (edit)
            edit(item);
        store->addImported({item}, ClipboardStore::ImportOrder::byDate);
        // Looked up by id because the place varies: a pinned entry goes ahead of newer ones. The
        // caller gets a copy.
        return *store->item(item.id);
    }

    // The tests rely on the resulting order: at(0) is the pinned entry though it is 600 seconds
    // old, at(1) the alpha entry of 10 seconds, at(2) the link and at(3) the meeting notes.
    // Changing an age or the pin moves these indexes.
    void addEntries()
    {
        add(QStringLiteral("Earlier meeting notes: agenda, budget and the next steps"), 9 * 24 * 3600,
            [](ClipItem& i) { i.setSourceApp(QStringLiteral("Text Editor")); });
        add(QStringLiteral("https://example.org/releases/larkspan"), 26 * 3600,
            [](ClipItem& i) { i.setSourceApp(QStringLiteral("Firefox")); });
        add(QStringLiteral("<b>not bold</b> pinned entry"), 600, [](ClipItem& i) { i.pinned = true; });
        add(QStringLiteral("alpha entry, the latest copy\nwith a second line"), 10);
    }
};

// One window goes through the bars in turn, so each part clears what it set before the next one
// starts.
TEST_F(PopoverBarsTest, SearchRowBars)
{
    addEntries();
    store->assign(store->at(0), QStringLiteral("Work <i>stuff</i>"));
    store->assign(store->at(1), QStringLiteral("Home"));
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(shows(popover, "filterMenu"));
    EXPECT_TRUE(shows(popover, "collectionChips"));
    view->searchBars()->chooseKind(2);
    view->searchBars()->chooseChip(2);
    shoot(QStringLiteral("chips-filter"));
    // The menu with its pickers, and the app picker open.
    QQuickItem* button = find(popover, "filterMenu");
    // The click takes window coordinates, so the button's own centre is mapped to the scene first.
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    shoot(QStringLiteral("filter-menu"));
    // The number of Down presses is tied to the app picker's place in the menu.
    QTest::keyClick(popover, Qt::Key_Down);
    QTest::keyClick(popover, Qt::Key_Down);
    QTest::keyClick(popover, Qt::Key_Down);
    QTest::keyClick(popover, Qt::Key_Right);
    shoot(QStringLiteral("filter-menu-apps"));
    QTest::keyClick(popover, Qt::Key_Escape);
    QTest::keyClick(popover, Qt::Key_Escape);
    if (!popover->isVisible()) // the last Escape reached the window
        controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }));
    QTest::mouseMove(popover, QPoint(2, 2)); // no tooltip in the next pictures
    // Row 0 of the list is entry 0 of the store, as the note check below needs, only while no
    // filter, chip or query narrows the list.
    view->searchBars()->clearFilters();
    view->searchBars()->chooseChip(0);

    // The first word is read as a filter and the second as text to find; searchAsTyped() then
    // drops that reading while the bar stays, with another text.
    view->query()->setQuery(QStringLiteral("pinned bold"));
    ASSERT_TRUE(shows(popover, "intentBar"));
    EXPECT_EQ(textOf(popover, "intentText"), QStringLiteral("pinned · “bold”"));
    shoot(QStringLiteral("intent"));
    view->searchBars()->searchAsTyped();
    EXPECT_EQ(textOf(popover, "intentText"), QStringLiteral("Searching the words as typed"));
    shoot(QStringLiteral("intent-literal"));
    view->query()->setQuery(QString());

    view->list()->noteRow(0);
    ASSERT_TRUE(shows(popover, "promptBar"));
    // The keys reach the prompt a little after it shows; letters typed earlier would go elsewhere.
    EXPECT_TRUE(QTest::qWaitFor([&] { return find(popover, "promptField")->hasActiveFocus(); }));
    typeText(popover, QStringLiteral("remember this"));
    shoot(QStringLiteral("prompt"));
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_FALSE(shows(popover, "promptBar"));
    EXPECT_EQ(store->at(0).note(), QStringLiteral("remember this"));

    view->similarSearch()->findSimilar(store->at(3));
    ASSERT_TRUE(shows(popover, "similarBar"));
    // The title is cut after 34 characters, in the middle of "budget", and ends in an ellipsis.
    EXPECT_EQ(textOf(popover, "similarText"),
              QStringLiteral("Nothing similar to “Earlier meeting notes: agenda, bud…”"));
    shoot(QStringLiteral("similar"));
}

TEST_F(PopoverBarsTest, SuggestionsOfferAndUndo)
{
    addEntries();
    const ClipItem often = store->at(0);
    // Three pastes, 60, 120 and 180 seconds ago, give the "3 times" of the offer line. The app id
    // must equal the one put in context below for the suggestion to match.
    for (int n = 0; n < 3; ++n)
        stats.record(often.id, QStringLiteral("org.gnome.TextEditor"), clock.now().addSecs(-60 * (n + 1)));
    RunningApp editor;
    editor.bundleID = QStringLiteral("org.gnome.TextEditor");
    editor.name = QStringLiteral("Text Editor");
    context.update(editor);
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(shows(popover, "suggestionCard"));
    EXPECT_EQ(textOf(popover, "suggestionHeading"), QStringLiteral("Suggested for Text Editor"));
    ASSERT_TRUE(shows(popover, "snippetOffer"));
    EXPECT_EQ(textOf(popover, "offerLine"), QStringLiteral("Pasted 3 times lately: <b>not bold</b> pinned entry"));
    shoot(QStringLiteral("suggestions-offer"));

    // Deleting replaces the offer with the undo bar; Ctrl+Z with the focus in the search field
    // brings the entry back, and the field keeps its text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(popover, "searchField")->hasActiveFocus(); }));
    store->deleteItem(store->at(2));
    ASSERT_TRUE(shows(popover, "undoBar"));
    EXPECT_FALSE(shows(popover, "snippetOffer"));
    EXPECT_EQ(textOf(popover, "undoTitle"), QStringLiteral("Deleted 1 entry"));
    shoot(QStringLiteral("undo"));
    typeText(popover, QStringLiteral("ab"));
    // The field now has typing of its own to undo. Had it taken Ctrl+Z itself, the letters would
    // change and the store would stay at three entries.
    ASSERT_EQ(view->query()->query(), QStringLiteral("ab"));
    ASSERT_TRUE(find(popover, "searchField")->hasActiveFocus());
    QTest::keyClick(popover, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(store->undoNotice());
    EXPECT_EQ(store->count(), 4);
    EXPECT_EQ(view->query()->query(), QStringLiteral("ab"));
    EXPECT_EQ(find(popover, "searchField")->property("text").toString(), QStringLiteral("ab"));
}

TEST_F(PopoverBarsTest, ProposalBar)
{
    addEntries();
    const QString text = QStringLiteral("Dear team,\n\n<b>thanks</b> for the review.\n\nBest,\nSam\nline six");
    // No entry has a collection here, which is why "Replies" is announced as new.
    proposals.propose(text, QStringLiteral("use for replies <img src=http://example.invalid/x.png>"),
                      QStringLiteral("Claude"), ProposalQueue::Kind::entry, QStringLiteral("Replies"), std::nullopt,
                      clock.now());
    proposals.propose(QStringLiteral("second"), std::nullopt, QStringLiteral("Claude"), ProposalQueue::Kind::snippet,
                      std::nullopt, QStringLiteral(";sig"), clock.now());
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(shows(popover, "proposalBar"));
    EXPECT_EQ(textOf(popover, "proposalHeadline"), QStringLiteral("“Claude” suggests an entry"));
    EXPECT_EQ(textOf(popover, "proposalSubline"), QStringLiteral("Not saved until you add it. 1 more waiting."));
    EXPECT_EQ(textOf(popover, "proposalDetail"), QStringLiteral("Into collection “Replies” (new)"));
    EXPECT_TRUE(shows(popover, "proposalSize"));
    shoot(QStringLiteral("proposal"));
    view->proposalBar()->toggleExpanded();
    shoot(QStringLiteral("proposal-unfolded"));
    // Rejecting the first of the two proposals brings up the waiting one, a snippet.
    view->proposalBar()->reject();
    EXPECT_EQ(textOf(popover, "proposalHeadline"), QStringLiteral("“Claude” suggests a snippet"));
    EXPECT_TRUE(shows(popover, "reviewProposal"));
    shoot(QStringLiteral("proposal-snippet"));
}

// The same looks drawn at twice the scale, by this program run again with QT_SCALE_FACTOR=2.
TEST(PopoverBarsScale, DrawsTheBarsAtTwiceTheScale)
{
    // The filter leaves this test out, so the second run does not start a third.
    drawAgainAtTwiceTheScale(QStringLiteral("PopoverBarsTest.*"), QStringLiteral("popover-bar-proposal@2x.png"));
}

} // namespace
} // namespace larkspan::test
