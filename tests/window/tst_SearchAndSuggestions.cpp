/*
 * Checks how the window's filter, prompt, similar-search, suggestion, undo and proposal parts
 * answer to the state they share. The fixture hands its own services to the window and builds it;
 * a test then changes the entry store, the query, the paste statistics, the application in front
 * or the proposal queue, and reads back texts, flags and layout slots. Services must be in place
 * before the window is built, and several tests build it anew to get a clean state while the
 * recorded pastes live on. Picture searches end later, through the event loop, so their tests wait
 * before they check.
 */
#include "WindowFixture.h"

#include "common/TestEnv.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStats.h"
#include "pictures/PictureSimilarity.h"
#include "snippets/SnippetKeyword.h"
#include "snippets/SnippetStore.h"
#include "window/PasteSuggestions.h"
#include "window/ProposalBar.h"
#include "window/SearchBars.h"
#include "window/SimilarSearch.h"

#include <QProcess>
#include <QPromise>

namespace larkspan {
namespace {

using test::WindowTest;

// A window with paste statistics, the application in front, a snippet store and a picture
// search whose prints are the pictures' bytes read as one number.
class SearchAndSuggestionsTest : public WindowTest {
protected:
    // The snippet store takes its path from `folder`, a member of the base class, which is ready
    // because bases are constructed before members.
    SearchAndSuggestionsTest() : snippets(folder + QStringLiteral("/snippets"), nullptr)
    {
        // The promise is finished before its future is handed out, so the print is there at once
        // and no picture is decoded. Bytes that are not a number would give 0, as toFloat does on
        // failure. The order start, addResult, finish matters: a promise destroyed without finish
        // leaves its future cancelled.
        pictures.makePrint = [](const QByteArray& bytes) {
            QPromise<PictureSimilarity::Print> promise;
            promise.start();
            promise.addResult(PictureSimilarity::Print{bytes.toFloat()});
            promise.finish();
            return promise.future();
        };
        // The window receives addresses of fixture members, so a view built later works on the
        // same statistics, context and snippets as the one before it.
        moreServices = [this](WindowServices& services) {
            services.pasteStats = &stats;
            services.context = &context;
            services.snippets = &snippets;
            services.pictures = &pictures;
        };
        // This comes last because the hook above has to be set when the window is built; a view
        // made earlier would lack these services.
        makeView();
    }

    // These accessors ask the current view at each call. Tests that call makeView again rely on
    // this, since a reference kept from the earlier view would point into a replaced object.
    SearchBars& bars() const { return *view->searchBars(); }
    PasteSuggestions& offers() const { return *view->pasteSuggestions(); }
    ProposalBar& proposalBar() const { return *view->proposalBar(); }

    // An id without a name is allowed, which is how a test reaches the wording for an application
    // whose name is not known.
    void inFront(const QString& id, const std::optional<QString>& name)
    {
        RunningApp app;
        app.bundleID = id;
        app.name = name;
        context.update(app);
    }
    // The default application is the same id the tests pass to inFront, so pastes recorded here
    // count for the application in front unless a test says otherwise.
    void paste(const ClipItem& item, int times, const QString& app = QStringLiteral("org.gnome.TextEditor"))
    {
        // Pastes are recorded oldest first, a minute apart, and the last one lies a minute back:
        // three pastes fall 180, 120 and 60 seconds before now.
        for (int n = 0; n < times; ++n)
            stats.record(item.id, app, clock.now().addSecs(-60 * (times - n)));
    }
    // A picture entry whose stored picture "prints" as `print`.
    ClipItem picture(const QString& hash, const QByteArray& print)
    {
        // The file holds just the digits given, not image data, because makePrint turns its bytes
        // straight into a number. Its name has to be the hash with .png added, the same hash the
        // entry gets below.
        writeFile(imagePath(hash + QStringLiteral(".png")), print);
        return add(QStringLiteral("Picture ") + hash, 0, [&](ClipItem& item) { item.setImageHash(hash); });
    }

    // These members outlive a single view, so pastes recorded once still produce suggestions after
    // makeView has replaced the window.
    PasteStats stats;
    PasteContext context;
    SnippetStore snippets;
    PictureSimilarity pictures;
};

// --- Filter menu and chips -------------------------------------------------------------------------

TEST_F(SearchAndSuggestionsTest, FilterMenuStates)
{
    // Positions in these lists are the numbers chooseKind and chooseAge take, so 2 means Links and
    // 1 means Today further down. A change of order here breaks the cases below.
    EXPECT_EQ(SearchBars::kindTitles(),
              (QStringList{QStringLiteral("Any type"), QStringLiteral("Text"), QStringLiteral("Links"),
                           QStringLiteral("Code"), QStringLiteral("Images"), QStringLiteral("Files")}));
    EXPECT_EQ(SearchBars::ageTitles(), (QStringList{QStringLiteral("Any time"), QStringLiteral("Today"),
                                                    QStringLiteral("Last 7 days"), QStringLiteral("Last 30 days")}));
    EXPECT_EQ(bars().appTitles(), QStringList()) << "no source application: no App picker";
    add(QStringLiteral("from the editor"), 10, [](ClipItem& i) { i.setSourceApp(QStringLiteral("Text Editor")); });
    add(QStringLiteral("from the browser"), 20, [](ClipItem& i) { i.setSourceApp(QStringLiteral("Firefox")); });
    // Firefox comes first although its entry was added second. With the leading "Any app" this
    // makes Firefox number 1 and Text Editor number 2 for chooseApp.
    EXPECT_EQ(bars().appTitles(),
              (QStringList{QStringLiteral("Any app"), QStringLiteral("Firefox"), QStringLiteral("Text Editor")}));

    // An active filter is worded differently for the tool tip and for the accessible name, while
    // with no filter the two are the same sentence; the table therefore holds both.
    const struct {
        const char* name;
        std::function<void()> choose;
        bool active;
        QString tip;
        QString accessible;
    } cases[] = {
        {"empty", [] {}, false, QStringLiteral("Filter by type, app or date"),
         QStringLiteral("Filter by type, app or date")},
        {"links", [this] { bars().chooseKind(2); }, true, QStringLiteral("Filtering: Links"),
         QStringLiteral("Filter, on: Links")},
        {"links, app, today",
         [this] {
             // The choices are made as age, app, kind, yet the summary must read kind, app, age.
             // This shows that its order is fixed and does not follow the order of choosing.
             bars().chooseAge(1);
             bars().chooseApp(1);
             bars().chooseKind(2);
         },
         true, QStringLiteral("Filtering: Links · Firefox · Today"),
         QStringLiteral("Filter, on: Links · Firefox · Today")},
        {"cleared",
         [this] {
             // A kind is chosen first so that clearing has something to remove.
             bars().chooseKind(3);
             bars().clearFilters();
         },
         false, QStringLiteral("Filter by type, app or date"), QStringLiteral("Filter by type, app or date")},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty filter; otherwise the Links choice of one case would leak
        // into the next.
        view->query()->setItemFilter(ItemFilter());
        c.choose();
        EXPECT_EQ(bars().filterActive(), c.active) << c.name;
        EXPECT_EQ(bars().filterToolTip(), c.tip) << c.name;
        EXPECT_EQ(bars().filterAccessibleName(), c.accessible) << c.name;
    }
    // Picks by position and reads the name back from the query. Position 0 stands for any
    // application and must leave no value at all, not the title "Any app".
    bars().chooseApp(2);
    EXPECT_EQ(view->query()->itemFilter().app, QStringLiteral("Text Editor"));
    EXPECT_EQ(bars().appIndex(), 2);
    bars().chooseApp(0);
    EXPECT_EQ(view->query()->itemFilter().app, std::nullopt);
}

TEST_F(SearchAndSuggestionsTest, ChipsFollowTheCollectionsAndTheirDeletion)
{
    EXPECT_TRUE(bars().chips().isEmpty()) << "no collection: no chip row";
    const ClipItem work = add(QStringLiteral("work"), 10);
    const ClipItem home = add(QStringLiteral("home"), 20);
    store->assign(work, QStringLiteral("Work"));
    store->assign(home, QStringLiteral("Home"));
    // Folds the chips into plain strings and marks a chip that is on with a star, so one
    // comparison covers titles, order and selection.
    auto states = [this] {
        QStringList out;
        for (const QVariant& chip : bars().chips())
            out << chip.toMap().value(QStringLiteral("title")).toString()
                       + (chip.toMap().value(QStringLiteral("on")).toBool() ? QStringLiteral("*") : QString());
        return out;
    };
    // With no collection chosen the "All" chip is the one that is on. Home stands before Work
    // although Work was assigned first.
    EXPECT_EQ(states(), (QStringList{QStringLiteral("All*"), QStringLiteral("Home"), QStringLiteral("Work")}));
    // Position 0 is "All", so 2 is Work here; the list must narrow to that collection's single
    // entry.
    bars().chooseChip(2);
    EXPECT_EQ(states(), (QStringList{QStringLiteral("All"), QStringLiteral("Home"), QStringLiteral("Work*")}));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("work")});

    bars().deleteCollection(QStringLiteral("Home"));
    EXPECT_EQ(view->query()->collectionFilter(), QStringLiteral("Work"))
        << "deleting another collection keeps the chip";
    // Deleting the collection being filtered has to clear the filter too, or the list would stay
    // narrowed to a name that no longer exists. As it was the last collection, the whole chip row
    // goes, "All" included.
    bars().deleteCollection(QStringLiteral("Work"));
    EXPECT_EQ(view->query()->collectionFilter(), std::nullopt);
    EXPECT_TRUE(bars().chips().isEmpty());
    EXPECT_EQ(store->count(), 2) << "the entries stay";
}

// --- Intent and prompt bars ------------------------------------------------------------------------

TEST_F(SearchAndSuggestionsTest, IntentBarTexts)
{
    // Just this entry is pinned, which is why "pinned alpha" finds something and "pinned beta"
    // finds nothing.
    add(QStringLiteral("alpha notes"), 10, [](ClipItem& i) { i.pinned = true; });
    add(QStringLiteral("beta"), 20);
    view->setSearchFocused(true);
    // The bar shows when some of the words are read as a filter and the result is not empty.
    // "pinned alpha" becomes the pinned filter plus the remaining word, quoted in the text, while
    // plain "alpha" holds no filter word and leaves the bar hidden.
    const struct {
        QString query;
        bool literal;
        SearchBars::IntentForm form;
        QString text;
    } cases[] = {
        {QString(), false, SearchBars::IntentForm::none, QString()},
        {QStringLiteral("alpha"), false, SearchBars::IntentForm::none, QString()},
        {QStringLiteral("pinned"), false, SearchBars::IntentForm::understood, QStringLiteral("pinned")},
        {QStringLiteral("pinned alpha"), false, SearchBars::IntentForm::understood, QStringLiteral("pinned · “alpha”")},
        {QStringLiteral("pinned beta"), false, SearchBars::IntentForm::none, QString()}, // matches nothing in scope
        {QStringLiteral("pinned alpha"), true, SearchBars::IntentForm::literal,
         QStringLiteral("Searching the words as typed")},
    };
    for (const auto& c : cases) {
        view->query()->setQuery(c.query);
        // This has to come after setQuery, because a changed query ends the literal search; in the
        // other order the literal case would read as understood.
        if (c.literal)
            bars().searchAsTyped();
        EXPECT_EQ(bars().intentForm(), c.form) << c.query.toStdString();
        EXPECT_EQ(bars().intentText(), c.text) << c.query.toStdString();
    }
    // The query text is untouched here, so the switch back to the filter reading comes from
    // useFilters alone.
    bars().useFilters();
    EXPECT_EQ(bars().intentForm(), SearchBars::IntentForm::understood);
    bars().searchAsTyped();
    // One letter less still matches "alpha notes", so the bar has a result to show and the form
    // can be checked.
    view->query()->setQuery(QStringLiteral("pinned alph"));
    EXPECT_EQ(bars().intentForm(), SearchBars::IntentForm::understood) << "typing ends the literal search";
}

TEST_F(SearchAndSuggestionsTest, CommitPrompt)
{
    // The entry starts with a note so that the first case replaces one; the second case then
    // removes what the first wrote.
    const ClipItem entry = add(QStringLiteral("entry"), 10, [](ClipItem& i) { i.setNote(QStringLiteral("old note")); });
    const ClipItem other = add(QStringLiteral("other"), 20);
    store->assign(other, QStringLiteral("Work"));

    // The cases run in order and build on one another: the entry gets its note, loses it, joins
    // Drafts, then Work becomes Job, and Job is renamed to the existing Drafts. `canSave` and
    // `closes` are separate columns because a name of line breaks alone passes the first check,
    // yet the commit refuses it and files nothing.
    const struct {
        const char* name;
        NamePrompt prompt;
        QString typed;
        bool canSave;
        bool closes;
        std::function<void()> check;
    } cases[] = {
        {"note", NamePrompt{NamePrompt::Note{entry}}, QStringLiteral("  a note \n"), true, true,
         [&] { EXPECT_EQ(store->item(entry.id)->note(), QStringLiteral("a note")); }},
        {"empty note removes it", NamePrompt{NamePrompt::Note{entry}}, QString(), true, true,
         [&] { EXPECT_EQ(store->item(entry.id)->note(), std::nullopt); }},
        {"blank name", NamePrompt{NamePrompt::NewCollection{entry}}, QStringLiteral(" \t "), false, false,
         [&] { EXPECT_EQ(store->item(entry.id)->collection(), std::nullopt); }},
        {"line breaks only", NamePrompt{NamePrompt::NewCollection{entry}}, QStringLiteral("\n\n"), true, false,
         [&] { EXPECT_EQ(store->item(entry.id)->collection(), std::nullopt); }},
        {"new collection", NamePrompt{NamePrompt::NewCollection{entry}}, QStringLiteral(" Drafts "), true, true,
         [&] {
             // The typed " Drafts " is stored without its outer spaces, and filing the entry in a
             // collection also pins it.
             EXPECT_EQ(store->item(entry.id)->collection(), QStringLiteral("Drafts"));
             EXPECT_TRUE(store->item(entry.id)->pinned);
         }},
        {"rename keeps the chip", NamePrompt{NamePrompt::Rename{QStringLiteral("Work")}}, QStringLiteral("Job"), true,
         true,
         [&] {
             // The filter was set to Work before the loop. It must follow the rename, since
             // otherwise it would go on naming a collection that has no entries.
             EXPECT_EQ(store->item(other.id)->collection(), QStringLiteral("Job"));
             EXPECT_EQ(view->query()->collectionFilter(), QStringLiteral("Job"));
         }},
        {"rename merges", NamePrompt{NamePrompt::Rename{QStringLiteral("Job")}}, QStringLiteral("Drafts"), true, true,
         [&] { EXPECT_EQ(store->collections(), QStringList{QStringLiteral("Drafts")}); }},
    };
    // Set before the cases run, so that the rename to Job happens to the collection whose chip is
    // on.
    view->query()->setCollectionFilter(QStringLiteral("Work"));
    for (const auto& c : cases) {
        view->searchBars()->setNamePrompt(c.prompt);
        view->searchBars()->setPromptText(c.typed);
        EXPECT_EQ(bars().canSavePrompt(), c.canSave) << c.name;
        bars().commitPrompt();
        // A commit that goes through closes the prompt and empties its text. A refused one keeps
        // both, so what was typed is still there to correct.
        EXPECT_EQ(!view->searchBars()->namePrompt().has_value(), c.closes) << c.name;
        if (c.closes)
            EXPECT_EQ(view->searchBars()->promptText(), QString()) << c.name;
        else
            EXPECT_EQ(view->searchBars()->promptText(), c.typed) << c.name;
        c.check();
    }
    // The last case closed its prompt, so there is no placeholder left to show.
    EXPECT_EQ(bars().promptPlaceholder(), QString());
    // Renaming starts with the present name already in the field; the placeholder is seen once
    // that text is removed.
    bars().renameCollection(QStringLiteral("Drafts"));
    EXPECT_EQ(view->searchBars()->promptText(), QStringLiteral("Drafts"));
    EXPECT_EQ(bars().promptPlaceholder(), QStringLiteral("New name"));
    bars().cancelPrompt();
    EXPECT_FALSE(view->searchBars()->namePrompt());
}

// --- Find similar ----------------------------------------------------------------------------------

TEST_F(SearchAndSuggestionsTest, ShortTitles)
{
    // The title is the first line that is not empty, with leading breaks skipped; CR, LF, U+2028
    // and U+2029 all count as breaks. A line of two spaces is not empty and is returned untrimmed.
    // 34 characters stay as they are, while 35 become the first 34 and an ellipsis. A text of
    // breaks alone has no such line and comes back unchanged.
    const struct {
        QString text;
        QString title;
    } cases[] = {
        {QStringLiteral("one line"), QStringLiteral("one line")},
        {QStringLiteral("\n\r\n  \nsecond\nthird"), QStringLiteral("  ")},
        {QStringLiteral("\n\nfirst\r\nsecond"), QStringLiteral("first")},
        {QStringLiteral("\u2028para\u2029next"), QStringLiteral("para")},
        {QString(34, QLatin1Char('a')), QString(34, QLatin1Char('a'))},
        {QString(35, QLatin1Char('b')), QString(34, QLatin1Char('b')) + QStringLiteral("…")},
        {QStringLiteral("\n\n"), QStringLiteral("\n\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimilarSearch::shortTitle(c.text), c.title) << c.text.toStdString();
}

TEST_F(SearchAndSuggestionsTest, TextWithoutTheMeaningModelFindsNothingSimilar)
{
    const ClipItem entry = add(QStringLiteral("a text\nwith two lines"));
    add(QStringLiteral("another"), 10);
    // The preview is open beforehand, so that the check below proves the search closes it.
    view->preview()->setIsPreviewing(true);
    view->similarSearch()->findSimilar(entry);
    // The search stays in force with an empty result: the query keeps the entry it started from,
    // and the list shows nothing instead of falling back to the full history.
    EXPECT_EQ(view->query()->similarTo()->id, entry.id);
    EXPECT_EQ(view->list()->count(), 0);
    EXPECT_EQ(view->list()->selection(), std::nullopt);
    EXPECT_FALSE(view->preview()->isPreviewing());
    EXPECT_EQ(view->similarSearch()->barText(), QStringLiteral("Nothing similar to “a text”"));
    view->similarSearch()->close();
    // Closing brings both entries back and puts the selection on the store's first one, where the
    // empty result had left none.
    EXPECT_EQ(view->list()->count(), 2);
    EXPECT_EQ(view->list()->selection(), store->at(0).id);
}

TEST_F(SearchAndSuggestionsTest, PictureSearchesKeepOnlyTheLatestResult)
{
    // The prints form two groups, 0 with 0.3 and 5 with 5.2. A search from `second` must find just
    // `alike`, 0.2 away; had the result for `first` won, `near` would be listed instead.
    const ClipItem first = picture(QStringLiteral("first"), "0");
    const ClipItem second = picture(QStringLiteral("second"), "5");
    const ClipItem near = picture(QStringLiteral("near"), "0.3");
    const ClipItem alike = picture(QStringLiteral("alike"), "5.2");
    SimilarSearch& similar = *view->similarSearch();
    ASSERT_TRUE(similar.canFindSimilar(first));

    // Although the print is ready at once, the search still counts as running right after the
    // call. That leaves room to start the second search before the first result is delivered.
    similar.findSimilar(first);
    EXPECT_TRUE(view->query()->similarLooking());
    EXPECT_EQ(similar.barText(), QStringLiteral("Looking for pictures like “Picture first”…"));
    similar.findSimilar(second);
    ASSERT_TRUE(test::waitUntil([&] { return !view->query()->similarLooking(); }));
    // The wait above ends as soon as the running state does. Handling the remaining events gives a
    // late result of the first search its chance to do harm before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->query()->similarTo()->id, second.id);
    EXPECT_EQ(view->query()->similarOrder(), QList<QUuid>{alike.id}) << "the first search's result was dropped";
    EXPECT_EQ(view->list()->selection(), alike.id);
    EXPECT_EQ(similar.barText(), QStringLiteral("Similar to “Picture second”"));

    // Closing while a search runs brings the history back at once; the late result is dropped.
    similar.findSimilar(near);
    // Nothing runs the event loop between the two calls, so the search is still open when it is
    // closed.
    similar.close();
    EXPECT_FALSE(view->query()->similarTo());
    EXPECT_FALSE(view->query()->similarLooking());
    // The condition can't become true, so this waits out its full limit and lets a late result
    // arrive; the return value is of no interest.
    test::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(view->query()->similarTo());
    // All four pictures are listed again, not just the neighbours of `near`.
    EXPECT_EQ(view->list()->count(), 4);

    // Nothing alike: the nothing-similar text, no selection, one announcement.
    const ClipItem lonely = picture(QStringLiteral("lonely"), "50");
    // The spy is connected before the search starts, so an announcement made during the call would
    // be counted as well.
    QSignalSpy spoken(&view->announcer(), &Announcer::announced);
    view->announcer().setScreenReaderActive(true);
    // Its print of 50 is 44.8 away from the nearest other one, 5.2.
    similar.findSimilar(lonely);
    ASSERT_TRUE(test::waitUntil([&] { return !view->query()->similarLooking(); }));
    EXPECT_EQ(similar.barText(), QStringLiteral("Nothing similar to “Picture lonely”"));
    EXPECT_EQ(view->list()->selection(), std::nullopt);
    // The count must hold before the next line reads the first record, which an empty spy does not
    // have.
    ASSERT_EQ(spoken.count(), 1);
    EXPECT_EQ(spoken.first().first().toString(), QStringLiteral("Nothing similar found."));
}

// In the listing, the search is started again on the selected picture, over and over, and the
// window then goes: each time the finished search before it is cancelled. The run is made again
// in a second process whose memory allocator fills every freed block, so that a write through a
// pointer into freed memory (in Qt's code, which the sanitizer does not watch) ends the run
// instead of passing unseen.
TEST_F(SearchAndSuggestionsTest, SearchingAgainFromTheListingTouchesNoFreedMemory)
{
    // A true answer ends the test at this point, so the steps below run just where the helper
    // answers false.
    if (test::ranAgainWithFreedMemoryFilled())
        return;
    // The largest gap between the three prints is 0.4, so each picture is similar to the other
    // two. Whichever one is selected, the next search lists two pictures again and the rounds can
    // go on.
    const ClipItem first = picture(QStringLiteral("first"), "1");
    picture(QStringLiteral("second"), "1.2");
    picture(QStringLiteral("third"), "1.4");
    SimilarSearch& similar = *view->similarSearch();
    similar.findSimilar(first);
    // With the search before the loop this makes five searches, the last of which is still open
    // when the loop ends.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(test::waitUntil([&] { return !view->query()->similarLooking(); })) << round;
        QCoreApplication::processEvents();
        // Held as a copy of the entry, since the search started with it replaces the listing it
        // was taken from.
        const std::optional<ClipItem> selected = view->list()->selectedItem();
        ASSERT_TRUE(selected) << round;
        EXPECT_EQ(view->list()->count(), 2) << round;
        // The picture a search starts from is left out of its own result, so each round moves on
        // to a different one.
        EXPECT_NE(selected->id, view->query()->similarTo()->id) << round;
        similar.findSimilar(*selected);
    }
    // The fifth search has to finish first, so that the window goes with a finished search behind
    // it, not a running one.
    ASSERT_TRUE(test::waitUntil([&] { return !view->query()->similarLooking(); }));
    QCoreApplication::processEvents();
    // Destroys the window inside the test body, while the picture service it uses still exists.
    view.reset();
}

TEST_F(SearchAndSuggestionsTest, PicturesAreNotOfferedWithoutThePictureService)
{
    // Replaces the hook set by the constructor and builds the window again, this time without
    // picture search, context or snippet store. The view from the constructor had them all.
    moreServices = [this](WindowServices& services) { services.pasteStats = &stats; };
    makeView();
    const ClipItem shot = picture(QStringLiteral("shot"), "0");
    EXPECT_FALSE(view->similarSearch()->canFindSimilarPictures());
    EXPECT_FALSE(view->similarSearch()->canFindSimilar(shot));
    // Text entries don't depend on the picture service, so the action stays available for them.
    EXPECT_TRUE(view->similarSearch()->canFindSimilar(add(QStringLiteral("text"))));
}

// --- Suggestions for the application in front -----------------------------------------------------

TEST_F(SearchAndSuggestionsTest, SuggestionsPassEightGates)
{
    // The leading breaks and the second line tell the two texts apart: the row title takes the
    // first line that is not empty, while the spoken name below starts from the raw text, breaks
    // included.
    const ClipItem often = add(QStringLiteral("\n\npasted often\nsecond line"), 100);
    // Two pastes into the application in front are enough for a suggestion.
    paste(often, 2);
    inFront(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    ASSERT_EQ(view->pasteSuggestions()->suggestions().size(), 1);
    EXPECT_EQ(offers().heading(), QStringLiteral("Suggested for Text Editor"));
    const QVariantMap row = offers().rows().first().toMap();
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("pasted often"));
    EXPECT_EQ(row.value(QStringLiteral("accessibleName")).toString(),
              QStringLiteral("Paste suggestion 1: ") + often.text.left(80));
    EXPECT_EQ(row.value(QStringLiteral("accessibleHint")).toString(),
              QStringLiteral("Alt 1 pastes it from the keyboard"));

    // Each entry sets one condition that must hide the suggestions on its own. The query gate uses
    // a single space to show that any typed text counts, even if it is blank.
    const struct {
        const char* name;
        std::function<void()> set;
    } gates[] = {
        {"setting off", [this] { settings.setSuggestForApp(false); }},
        {"snippets tab", [this] { view->route()->setTab(WindowTypes::Tab::snippets); }},
        {"a space typed", [this] { view->query()->setQuery(QStringLiteral(" ")); }},
        {"a chip", [this] { view->query()->setCollectionFilter(QStringLiteral("Work")); }},
        {"a filter", [this] { bars().chooseAge(1); }},
        {"preview", [this] { view->preview()->setIsPreviewing(true); }},
        {"comparison",
         [this] {
             // The store holds one entry in this test, so the pair is made of that entry twice;
             // being in a comparison is what matters.
             view->preview()->setComparing(ComparePair{store->at(0), store->at(0)});
         }},
        {"similar listing", [this] { view->query()->setSimilarTo(store->at(0)); }},
    };
    for (const auto& gate : gates) {
        // The new view drops the tab, query, filter and preview of the last gate, but the setting
        // lives outside the view and has to be turned on by hand.
        settings.setSuggestForApp(true);
        makeView();
        // Proves that the suggestion was there just before the gate, so its absence afterwards is
        // the gate's doing.
        ASSERT_EQ(view->pasteSuggestions()->suggestions().size(), 1) << gate.name;
        gate.set();
        EXPECT_TRUE(view->pasteSuggestions()->suggestions().isEmpty()) << gate.name;
        // With no suggestion shown, Alt+1 must be reported as ignored; otherwise the window would
        // swallow a key it does nothing with.
        EXPECT_EQ(view->handleKey(key(Qt::Key_1, Qt::AltModifier, QStringLiteral("1"), 10)),
                  WindowTypes::KeyOutcome::ignored)
            << gate.name;
    }
    settings.setSuggestForApp(true);
    makeView();
    context.update(std::nullopt);
    EXPECT_TRUE(view->pasteSuggestions()->suggestions().isEmpty()) << "no application in front";
    // The pastes are matched by the application's id, so a missing name changes the heading and
    // nothing else.
    inFront(QStringLiteral("org.gnome.TextEditor"), std::nullopt);
    EXPECT_EQ(offers().heading(), QStringLiteral("Suggested for this app"));
}

// The spoken label reads the text's first 80 characters as the user sees them: a character made
// of a surrogate pair or of several code points is read whole or not at all.
TEST_F(SearchAndSuggestionsTest, TheSuggestionsSpokenLabelCutsWholeCharacters)
{
    // With 79 plain letters in front, the character under test is the 80th and sits right at the
    // cut. Counting UTF-16 units would split it: the emoji would lose three of its four units, the
    // accented letter its accent.
    const QString ascii79(79, QLatin1Char('a'));
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // one character, four UTF-16 units
    const QString accented = QStringLiteral("e\u0301");            // one character, two code points
    // The expected text can be longer than 80 units, as whole characters are counted: the first
    // case keeps 79 + 4 = 83 units, and 80 of the 90 emoji make 320.
    const struct {
        const char* name;
        QString text;
        QString read;
    } cases[] = {
        {"a surrogate pair at the cut", ascii79 + thumbs + QStringLiteral("tail"), ascii79 + thumbs},
        {"a combining mark at the cut", ascii79 + accented + QStringLiteral("tail"), ascii79 + accented},
        {"emoji only", QString(thumbs).repeated(90), QString(thumbs).repeated(80)},
        {"shorter than the cut", QStringLiteral("short \U0001F600"), QStringLiteral("short \U0001F600")},
    };
    for (const auto& c : cases) {
        // Leaves one entry in each case, so the single row checked below belongs to the text just
        // added.
        store->clear();
        const ClipItem item = add(c.text, 100);
        paste(item, 2);
        inFront(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
        ASSERT_EQ(offers().rows().size(), 1) << c.name;
        const QString label = offers().rows().first().toMap().value(QStringLiteral("accessibleName")).toString();
        EXPECT_EQ(label, QStringLiteral("Paste suggestion 1: ") + c.read) << c.name;
        // A high surrogate at the end would be the first half of a pair whose second half was cut
        // off.
        EXPECT_FALSE(label.back().isHighSurrogate()) << c.name;
    }
}

TEST_F(SearchAndSuggestionsTest, AltDigitsPasteTheSuggestionsShown)
{
    // Three pastes against two put `first` in place 1 and `second` in place 2; the latest paste of
    // both is equally old.
    const ClipItem first = add(QStringLiteral("first"), 100);
    const ClipItem second = add(QStringLiteral("second"), 200);
    paste(first, 3);
    paste(second, 2);
    inFront(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    // X key codes 10 to 12 are the digit row's 1 to 3.
    EXPECT_EQ(view->handleKey(key(Qt::Key_3, Qt::AltModifier, QStringLiteral("3"), 12)),
              WindowTypes::KeyOutcome::ignored);
    // The key counts from one and chooseSuggestion from zero, so Alt+2 takes `second` and the 0
    // below takes `first`. Alt+3 above had no row to take and was left alone.
    EXPECT_EQ(view->handleKey(key(Qt::Key_2, Qt::AltModifier, QStringLiteral("2"), 11)),
              WindowTypes::KeyOutcome::handled);
    offers().chooseSuggestion(0);
    // Both choices must have arrived, in the order they were made, before the list is read by
    // position.
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(0).id, second.id);
    EXPECT_EQ(chosen.at(1).id, first.id);
}

// --- Snippet offer and undo bar --------------------------------------------------------------------

TEST_F(SearchAndSuggestionsTest, SnippetOfferPassesSevenGates)
{
    // Three pastes bring up the offer. The test reports no application in front, so the offer does
    // not depend on one as the suggestions do.
    const ClipItem address = add(QStringLiteral("Main Street 12, Springfield"), 100);
    add(QStringLiteral("another entry"), 200);
    paste(address, 3);
    ASSERT_TRUE(offers().hasOffer());
    EXPECT_TRUE(view->layout()->isSlotShown(WindowTypes::Slot::snippetOffer));
    EXPECT_EQ(offers().offerLine(), QStringLiteral("Pasted 3 times lately: Main Street 12, Springfield"));

    // Seven of these hide the offer; the last two must leave it in place, unlike the suggestions,
    // which a chip or a filter hides.
    const struct {
        const char* name;
        std::function<void()> set;
        bool offered;
    } gates[] = {
        {"setting off", [this] { settings.setSuggestForApp(false); }, false},
        {"snippets tab", [this] { view->route()->setTab(WindowTypes::Tab::snippets); }, false},
        {"query", [this] { view->query()->setQuery(QStringLiteral(" ")); }, false},
        {"similar listing", [this] { view->query()->setSimilarTo(store->at(0)); }, false},
        {"undo notice", [this] { store->deleteItem(store->at(1)); }, false},
        {"preview", [this] { view->preview()->setIsPreviewing(true); }, false},
        {"comparison",
         [this] {
             // By this round the undo gate has deleted one of the two entries, so position 0 is
             // the one that is left.
             view->preview()->setComparing(ComparePair{store->at(0), store->at(0)});
         },
         false},
        {"a chip does not matter", [this] { view->query()->setCollectionFilter(QStringLiteral("Work")); }, true},
        {"a filter does not matter", [this] { bars().chooseKind(2); }, true},
    };
    for (const auto& gate : gates) {
        settings.setSuggestForApp(true);
        // Removes the notice left by the undo gate, which would hide the offer in the rounds after
        // it. The deleted entry stays deleted, and the offer still stands because the pasted entry
        // was not the one removed.
        store->wipeUndo();
        makeView();
        ASSERT_TRUE(offers().hasOffer()) << gate.name;
        gate.set();
        EXPECT_EQ(offers().hasOffer(), gate.offered) << gate.name;
        // The layout slot has to agree with the offer, or the window would show an empty bar or
        // hide a filled one.
        EXPECT_EQ(view->layout()->isSlotShown(WindowTypes::Slot::snippetOffer), gate.offered) << gate.name;
    }
}

TEST_F(SearchAndSuggestionsTest, SavingTheOfferDraftsASnippetUnderAFreeKeyword)
{
    const ClipItem address = add(QStringLiteral("Springfield office address"), 100);
    paste(address, 3);
    // Taken from the same function the keyword is built on, so the test does not depend on how a
    // candidate is formed.
    const QString candidate = SnippetKeyword::candidate(address.text);
    // Occupies the candidate itself and the candidate with 2 added, so the first free keyword is
    // the one with 3.
    for (const QString& taken : {candidate, candidate + QStringLiteral("2")}) {
        Snippet snippet;
        snippet.keyword = taken;
        snippet.text = QStringLiteral("something else ") + taken;
        snippets.upsert(snippet);
    }
    offers().saveOffer();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->keyword, candidate + QStringLiteral("3"));
    EXPECT_EQ(draft->text, address.text);
    EXPECT_EQ(draft->folder, std::nullopt);
    EXPECT_EQ(view->route()->tab(), WindowTypes::Tab::snippets);
    EXPECT_TRUE(stats.dismissedOffers().contains(address.id)) << "answered even when the editor is cancelled";
    // The Snippets tab hides the offer in any case. Going back to History makes the check below
    // show that the offer was really answered.
    view->route()->setTab(WindowTypes::Tab::history);
    EXPECT_FALSE(offers().hasOffer());
}

TEST_F(SearchAndSuggestionsTest, NotNowShowsTheNextCandidate)
{
    // Both entries have enough pastes for an offer; the one with four goes first and the one with
    // three waits behind it.
    const ClipItem first = add(QStringLiteral("pasted four times"), 100);
    const ClipItem next = add(QStringLiteral("pasted three times"), 200);
    paste(first, 4);
    paste(next, 3);
    QSignalSpy refreshed(view->pasteSuggestions(), &PasteSuggestions::changed);
    EXPECT_EQ(offers().snippetOffer()->id, first.id);
    offers().notNow();
    // At least one signal is required, as the bar would otherwise keep showing the answered offer;
    // the exact number is left open.
    EXPECT_GE(refreshed.count(), 1);
    EXPECT_EQ(offers().snippetOffer()->id, next.id);
}

TEST_F(SearchAndSuggestionsTest, UndoBarTextsAndCtrlZ)
{
    add(QStringLiteral("keep"), 100);
    const ClipItem gone = add(QStringLiteral("gone"), 200);
    EXPECT_EQ(view->handleKey(key(Qt::Key_Z, Qt::ControlModifier, QString(), 52)), WindowTypes::KeyOutcome::ignored)
        << "without a notice the field's own undo runs";
    store->deleteItem(gone);
    ASSERT_TRUE(store->undoNotice());
    EXPECT_EQ(offers().undoTitle(), store->undoNotice()->title);
    // A deleted text can be restored in full, so there is no line about lost content.
    EXPECT_EQ(offers().undoLostLine(), QString());
    // Text in the search field shows which undo runs: while the notice stands, Ctrl+Z restores the
    // entry and leaves the typed query as it is.
    view->query()->setQuery(QStringLiteral("typed"));
    // A layout without Latin letters: the key code says it is the Z key.
    EXPECT_EQ(view->handleKey(key(0x0447, Qt::ControlModifier, QString(), 52)), WindowTypes::KeyOutcome::handled);
    EXPECT_FALSE(store->undoNotice());
    EXPECT_TRUE(store->item(gone.id));
    EXPECT_EQ(view->query()->query(), QStringLiteral("typed"));
}

// The undo bar and the proposal bar belong to the History tab: the Snippets tab shows neither, and
// Ctrl+Z there is the field's own undo; back on History both show again.
TEST_F(SearchAndSuggestionsTest, UndoAndProposalBarsShowOnlyOnTheHistoryTab)
{
    using Slot = WindowTypes::Slot;
    add(QStringLiteral("keep"), 100);
    const ClipItem gone = add(QStringLiteral("gone"), 200);
    store->deleteItem(gone);
    ASSERT_TRUE(store->undoNotice());
    // Puts a proposal next to the undo notice, so both bars have something to show before the tab
    // changes.
    proposals.propose(QStringLiteral("proposed"), std::nullopt, QStringLiteral("tool"), ProposalQueue::Kind::entry,
                      std::nullopt, std::nullopt, clock.now());
    ASSERT_TRUE(proposalBar().proposalShown());
    EXPECT_TRUE(view->layout()->isSlotShown(Slot::undoBar));
    EXPECT_TRUE(view->layout()->isSlotShown(Slot::proposalBar));

    view->route()->setTab(WindowTypes::Tab::snippets);
    EXPECT_FALSE(view->layout()->isSlotShown(Slot::undoBar));
    EXPECT_FALSE(view->layout()->isSlotShown(Slot::proposalBar));
    // The list of visible slots is checked next to isSlotShown, so that the two can't disagree
    // about a hidden bar.
    EXPECT_FALSE(view->layout()->visibleSlots().contains(Slot::undoBar));
    EXPECT_FALSE(view->layout()->visibleSlots().contains(Slot::proposalBar));
    EXPECT_EQ(view->handleKey(key(Qt::Key_Z, Qt::ControlModifier, QString(), 52)), WindowTypes::KeyOutcome::ignored);
    // The ignored key must not have restored the entry unseen, and the notice must survive the tab
    // change; the tab hides the bar but does not end the undo.
    EXPECT_FALSE(store->item(gone.id));
    EXPECT_TRUE(store->undoNotice());

    view->route()->setTab(WindowTypes::Tab::history);
    EXPECT_TRUE(view->layout()->isSlotShown(Slot::undoBar));
    EXPECT_TRUE(view->layout()->isSlotShown(Slot::proposalBar));
    EXPECT_EQ(view->handleKey(key(Qt::Key_Z, Qt::ControlModifier, QString(), 52)), WindowTypes::KeyOutcome::handled);
    EXPECT_TRUE(store->item(gone.id));
}

TEST_F(SearchAndSuggestionsTest, UndoBarCountsThePicturesItCannotBringBack)
{
    // With no bytes allowed, a deleted picture can't be kept for undo, while a text still can.
    store->setUndoByteLimit(0);
    store->deleteItem(add(QStringLiteral("a text comes back")));
    EXPECT_EQ(offers().undoLostLine(), QString());
    store->deleteItem(picture(QStringLiteral("one"), "1"));
    ASSERT_TRUE(store->undoNotice());
    EXPECT_EQ(offers().undoLostLine(), QStringLiteral("1 large picture can't be brought back."));
    store->deleteItem(picture(QStringLiteral("two"), "2"));
    store->deleteItem(picture(QStringLiteral("three"), "3"));
    // The number is taken from the notice, so this line checks the plural wording; the check after
    // it makes sure that more than one picture is counted.
    EXPECT_EQ(offers().undoLostLine(),
              QString::number(store->undoNotice()->lost) + QStringLiteral(" large pictures can't be brought back."));
    EXPECT_GT(store->undoNotice()->lost, 1);
    // Dismissing removes the notice itself, and with it the count behind the line about lost
    // pictures.
    offers().dismissUndo();
    EXPECT_FALSE(store->undoNotice());
    EXPECT_EQ(offers().undoLostLine(), QString());
}

// --- Proposal bar ----------------------------------------------------------------------------------

TEST_F(SearchAndSuggestionsTest, ProposalChoiceWaitingAndDetail)
{
    EXPECT_FALSE(proposalBar().shown());
    // One point in time serves all the proposals and the status query, so none of them can expire
    // during the test.
    const QDateTime now = clock.now();
    // Puts the note last so that most calls can leave it out. std::get throws if the queue answers
    // with something other than a proposal, so a refused one fails the test at this point.
    auto propose = [&](const QString& text, ProposalQueue::Kind kind, const std::optional<QString>& collection,
                       const std::optional<QString>& keyword, const std::optional<QString>& note = std::nullopt) {
        return std::get<ProposalQueue::Proposal>(
            proposals.propose(text, note, QStringLiteral("Claude"), kind, collection, keyword, now));
    };
    const auto snippet = propose(QStringLiteral("Best regards"), ProposalQueue::Kind::snippet, std::nullopt,
                                 QStringLiteral(";br"), QStringLiteral("for emails"));
    const auto entry =
        propose(QStringLiteral("entry"), ProposalQueue::Kind::entry, QStringLiteral("work"), std::nullopt);
    propose(QStringLiteral("third"), ProposalQueue::Kind::entry, std::nullopt, std::nullopt);

    // The oldest proposal shows first, and the count leaves out the one shown: three proposals
    // give "2 more waiting".
    EXPECT_EQ(proposalBar().headline(), QStringLiteral("“Claude” suggests a snippet"));
    EXPECT_EQ(proposalBar().subline(), QStringLiteral("Not saved until you save it in the editor. 2 more waiting."));
    EXPECT_EQ(proposalBar().detail(), QStringLiteral("Keyword ;br"));
    EXPECT_EQ(proposalBar().noteLine(), QStringLiteral("Note from “Claude”: for emails"));

    // Reviewing passes over the snippet; the next one shows, the reviewed one still counted.
    proposalBar().review();
    ASSERT_TRUE(view->proposalBar()->suggestedSnippet());
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->keyword, QStringLiteral(";br"));
    // The draft carries the id remembered with the reviewed proposal; this ties the later save
    // back to it.
    EXPECT_EQ(draft->id, view->proposalBar()->suggestedSnippet()->snippet);
    EXPECT_EQ(view->route()->tab(), WindowTypes::Tab::snippets);
    EXPECT_EQ(proposalBar().proposal()->id, entry.id);
    EXPECT_EQ(proposalBar().headline(), QStringLiteral("“Claude” suggests an entry"));
    // Still 2, because the reviewed snippet counts as waiting next to the third proposal until its
    // draft is saved.
    EXPECT_EQ(proposalBar().subline(), QStringLiteral("Not saved until you add it. 2 more waiting."));
    EXPECT_EQ(proposalBar().detail(), QStringLiteral("Into collection “work” (new)"));
    // Creates a collection that differs from the proposed name just in its capital letter. The
    // match ignores case, so "(new)" goes, while the text keeps the proposal's own spelling.
    store->assign(add(QStringLiteral("filed")), QStringLiteral("Work"));
    EXPECT_EQ(proposalBar().detail(), QStringLiteral("Into collection “work”"));

    // Saving the draft marks the reviewed proposal added.
    snippets.upsert(*draft);
    // The save ends the review: the link is cleared, the proposal counts as added, and the number
    // waiting falls from 2 to 1.
    EXPECT_FALSE(view->proposalBar()->suggestedSnippet());
    EXPECT_EQ(proposals.status(snippet.id, now), ProposalQueue::Status::added);
    EXPECT_EQ(proposalBar().subline(), QStringLiteral("Not saved until you add it. 1 more waiting."));

    QSignalSpy accepted(&proposals, &ProposalQueue::accepted);
    // Each call takes the proposal then showing, first the entry and then the third one. The
    // signal's second argument tells them apart: true for adding with a copy, false for adding
    // alone.
    proposalBar().addAndCopy();
    proposalBar().add();
    ASSERT_EQ(accepted.count(), 2);
    EXPECT_TRUE(accepted.at(0).at(1).toBool());
    EXPECT_FALSE(accepted.at(1).at(1).toBool());
    EXPECT_FALSE(proposalBar().shown());
}

TEST_F(SearchAndSuggestionsTest, ProposalDetailAndFolding)
{
    // A bare proposal without keyword or collection has no detail. An empty result is expected
    // here, not an empty text.
    ProposalQueue::Proposal p;
    p.kind = ProposalQueue::Kind::snippet;
    EXPECT_EQ(ProposalBar::proposalDetail(p, {}), std::nullopt);
    p.kind = ProposalQueue::Kind::entry;
    EXPECT_EQ(ProposalBar::proposalDetail(p, {}), std::nullopt);
    p.collection = QStringLiteral("Work");
    EXPECT_EQ(ProposalBar::proposalDetail(p, {QStringLiteral("WORK")}), QStringLiteral("Into collection “Work”"));
    // The whole name has to match: "Works" does not stand for "Work", so the collection counts as
    // new.
    EXPECT_EQ(ProposalBar::proposalDetail(p, {QStringLiteral("Works")}),
              QStringLiteral("Into collection “Work” (new)"));

    // A single blank line between paragraphs is dropped, but a larger gap shrinks to one blank
    // line: two breaks become one, three or four become two. Single breaks stay.
    const struct {
        QString text;
        QString folded;
    } cases[] = {
        {QStringLiteral("a\n\nb\n\nc"), QStringLiteral("a\nb\nc")},
        {QStringLiteral("a\n\n\nb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\n\n\n\nb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\nb"), QStringLiteral("a\nb")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposalBar::folded(c.text), c.folded);
}

TEST_F(SearchAndSuggestionsTest, ProposalUnfoldingAndStaleReview)
{
    const QDateTime now = clock.now();
    const QString paragraphs = QStringLiteral("one\n\ntwo\n\nthree");
    const auto long_ = std::get<ProposalQueue::Proposal>(
        proposals.propose(paragraphs, std::nullopt, QStringLiteral("Tool"), ProposalQueue::Kind::snippet, std::nullopt,
                          std::nullopt, now));
    // The bar starts folded, with the blank lines between the paragraphs taken out; the proposal
    // itself keeps them, as the unfolded text shows.
    EXPECT_EQ(proposalBar().text(), QStringLiteral("one\ntwo\nthree"));
    ASSERT_FALSE(proposalBar().sizeButton().isEmpty());
    // Just the start of the label is checked, so the test does not fix the size given in the
    // brackets.
    EXPECT_TRUE(proposalBar().sizeButton().startsWith(QStringLiteral("Show all (")));
    proposalBar().toggleExpanded();
    EXPECT_EQ(proposalBar().text(), paragraphs);
    EXPECT_EQ(proposalBar().sizeButton(), QStringLiteral("Show less"));
    proposalBar().toggleExpanded();
    EXPECT_FALSE(proposalBar().expanded());

    // Expired a moment ago: the review does nothing.
    clock.advanceSeconds(ProposalQueue::kLifetimeSeconds + 1);
    // Emptied first, so that a draft found afterwards could come from nothing but the review
    // below.
    draft.reset();
    // The proposal passed in is the copy taken before the clock moved, as if the bar had been left
    // standing past the proposal's lifetime.
    proposalBar().reviewSuggestedSnippet(long_);
    EXPECT_FALSE(draft);
    EXPECT_FALSE(view->proposalBar()->suggestedSnippet());
    // A review that goes through switches to the Snippets tab, so staying on History shows that
    // this one stopped before that step.
    EXPECT_EQ(view->route()->tab(), WindowTypes::Tab::history);
}

} // namespace
} // namespace larkspan
