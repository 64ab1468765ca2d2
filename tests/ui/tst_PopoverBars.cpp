// The popover with the bars of its search row and its suggestions showing, over a real window
// state: each bar is found on screen with its texts, Ctrl+Z with the focus in the search field is
// the history's undo, and each look is saved (popover-bar-*.png in the build folder; the 2×
// pictures come from a second run of this program with QT_SCALE_FACTOR=2).
#include "IconCheck.h"
#include "connector/ProposalQueue.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeStatusItem.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStack.h"
#include "pasting/PasteStats.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/LockManager.h"
#include "snippets/SnippetStore.h"
#include "snippets/SnippetsTab.h"
#include "store/StoreFixture.h"
#include "ui/LockViewController.h"
#include "ui/PopoverHost.h"
#include "ui/WindowManager.h"
#include "window/ContentLeaves.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"
#include "window/RowClock.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

namespace larkspan::test {
namespace {

QQuickItem* findBarItem(QQuickWindow* window, const char* name)
{
    return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

bool barShows(QQuickWindow* window, const char* name)
{
    QQuickItem* item = findBarItem(window, name);
    return item && item->isVisible();
}

void typeBarText(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QString barTextOf(QQuickWindow* window, const char* name)
{
    QQuickItem* item = findBarItem(window, name);
    return item ? item->property("text").toString() : QString();
}

QString barPngPath(const QString& name)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QStringLiteral(LARKSPAN_BINARY_DIR "/popover-bar-") + name
           + (ratio > 1.0 ? QStringLiteral("@%1x").arg(ratio) : QString()) + QStringLiteral(".png");
}

class PopoverBarsTest : public StoreTest {
protected:
    PopoverBarsTest() : lock(settings, clock, nullptr), rowClock(clock), controller(lock, &apps, tray, clock)
    {
        settings.setHasSeenWelcome(true);
        tray.setVisible(true);
        makeStore();
    }

    ~PopoverBarsTest() override
    {
        host.reset();
        leaves.reset();
        view.reset();
    }

    void open()
    {
        ContentView::Services services(*store, settings, pasteStack, lock);
        services.clock = &clock;
        services.rowClock = &rowClock;
        services.proposals = &proposals;
        services.safePasteEvents = &safePaste;
        services.pasteStats = &stats;
        services.context = &context;
        services.snippets = &snippets;
        view = std::make_unique<ContentView>(
            services,
            [this](const ClipItem& item) {
                chosen.append(item);
                return false;
            },
            [](const ClipItem&) {});
        ContentLeaves::Services leafServices;
        leafServices.onSelect = [](const ClipItem&) -> std::optional<bool> { return false; };
        leafServices.savePanel = [](const QString&, const QString&) { return std::optional<QString>(); };
        leafServices.canSendKeys = [] { return true; };
        leafServices.canCaptureScreen = [] { return false; };
        leaves = std::make_unique<ContentLeaves>(*view, std::move(leafServices));
        PopoverHost::Anchors anchors;
        anchors.trayIcon = [] { return QRect(700, 0, 24, 24); };
        anchors.pointer = [] { return QPoint(400, 300); };
        host = std::make_unique<PopoverHost>(
            windows, controller,
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue(view.get())},
                        {QStringLiteral("leaves"), QVariant::fromValue(leaves.get())},
                        {QStringLiteral("lockController"), QVariant::fromValue(&lockView)},
                        {QStringLiteral("snippetsTab"), QVariant::fromValue(snippetsTab.get())}},
            anchors);
        controller.setWindow(host.get());
        windows.setStore(store.get());
        controller.toggle(false);
        ASSERT_NE(host->window(), nullptr)
            << "Popover.qml did not build: " << log.recent(1).join(QString()).toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }

    QQuickWindow* window() const { return host->window(); }

    void shoot(const QString& name)
    {
        QTest::qWait(150);
        const QImage shot = window()->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(barPngPath(name)));
        expectEveryIconDrawn();
    }

    ClipItem add(const QString& text, int secondsAgo, const std::function<void(ClipItem&)>& edit = {})
    {
        ClipItem item = textEntry(text, clock.now().addSecs(-secondsAgo));
        if (edit)
            edit(item);
        store->addImported({item}, ClipboardStore::ImportOrder::byDate);
        return *store->item(item.id);
    }

    void addEntries()
    {
        add(QStringLiteral("Earlier meeting notes: agenda, budget and the next steps"), 9 * 24 * 3600,
            [](ClipItem& i) { i.sourceApp = QStringLiteral("Text Editor"); });
        add(QStringLiteral("https://example.org/releases/larkspan"), 26 * 3600,
            [](ClipItem& i) { i.sourceApp = QStringLiteral("Firefox"); });
        add(QStringLiteral("<b>not bold</b> pinned entry"), 600, [](ClipItem& i) { i.pinned = true; });
        add(QStringLiteral("alpha entry, the latest copy\nwith a second line"), 10);
    }

    LockManager lock;
    PasteStack pasteStack;
    ProposalQueue proposals;
    SafePasteEvents safePaste;
    PasteStats stats;
    PasteContext context;
    RowClock rowClock;
    FakeAppActivation apps;
    FakeStatusItem tray;
    PopoverController controller;
    WindowManager windows{&log};
    LockViewController lockView{lock};
    SnippetStore snippets{folder + QStringLiteral("/snippets"), nullptr};
    std::unique_ptr<SnippetsTab> snippetsTab = std::make_unique<SnippetsTab>(
        snippets, settings, [](std::function<void(std::optional<QString>)> done) { done(std::nullopt); },
        [](const ClipItem&) { return false; }, clock);
    std::unique_ptr<ContentView> view;
    std::unique_ptr<ContentLeaves> leaves;
    std::unique_ptr<PopoverHost> host;
    QList<ClipItem> chosen;
};

TEST_F(PopoverBarsTest, SearchRowBars)
{
    addEntries();
    store->assign(store->at(0), QStringLiteral("Work <i>stuff</i>"));
    store->assign(store->at(1), QStringLiteral("Home"));
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(barShows(popover, "filterMenu"));
    EXPECT_TRUE(barShows(popover, "collectionChips"));
    view->searchBars()->chooseKind(2);
    view->searchBars()->chooseChip(2);
    shoot(QStringLiteral("chips-filter"));
    // The menu with its pickers, and the app picker open.
    QQuickItem* button = findBarItem(popover, "filterMenu");
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    shoot(QStringLiteral("filter-menu"));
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
    view->searchBars()->clearFilters();
    view->searchBars()->chooseChip(0);

    view->setQuery(QStringLiteral("pinned bold"));
    ASSERT_TRUE(barShows(popover, "intentBar"));
    EXPECT_EQ(barTextOf(popover, "intentText"), QStringLiteral("pinned · “bold”"));
    shoot(QStringLiteral("intent"));
    view->searchBars()->searchAsTyped();
    EXPECT_EQ(barTextOf(popover, "intentText"), QStringLiteral("Searching the words as typed"));
    shoot(QStringLiteral("intent-literal"));
    view->setQuery(QString());

    view->noteRow(0);
    ASSERT_TRUE(barShows(popover, "promptBar"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return findBarItem(popover, "promptField")->hasActiveFocus(); }));
    typeBarText(popover, QStringLiteral("remember this"));
    shoot(QStringLiteral("prompt"));
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_FALSE(barShows(popover, "promptBar"));
    EXPECT_EQ(store->at(0).note, QStringLiteral("remember this"));

    view->similarSearch()->findSimilar(store->at(3));
    ASSERT_TRUE(barShows(popover, "similarBar"));
    EXPECT_EQ(barTextOf(popover, "similarText"),
              QStringLiteral("Nothing similar to “Earlier meeting notes: agenda, bud…”"));
    shoot(QStringLiteral("similar"));
}

TEST_F(PopoverBarsTest, SuggestionsOfferAndUndo)
{
    addEntries();
    const ClipItem often = store->at(0);
    for (int n = 0; n < 3; ++n)
        stats.record(often.id, QStringLiteral("org.gnome.TextEditor"), clock.now().addSecs(-60 * (n + 1)));
    RunningApp editor;
    editor.bundleID = QStringLiteral("org.gnome.TextEditor");
    editor.name = QStringLiteral("Text Editor");
    context.update(editor);
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(barShows(popover, "suggestionCard"));
    EXPECT_EQ(barTextOf(popover, "suggestionHeading"), QStringLiteral("Suggested for Text Editor"));
    ASSERT_TRUE(barShows(popover, "snippetOffer"));
    EXPECT_EQ(barTextOf(popover, "offerLine"), QStringLiteral("Pasted 3 times lately: <b>not bold</b> pinned entry"));
    shoot(QStringLiteral("suggestions-offer"));

    // Deleting replaces the offer with the undo bar; Ctrl+Z with the focus in the search field
    // brings the entry back, and the field keeps its text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findBarItem(popover, "searchField")->hasActiveFocus(); }));
    store->deleteItem(store->at(2));
    ASSERT_TRUE(barShows(popover, "undoBar"));
    EXPECT_FALSE(barShows(popover, "snippetOffer"));
    EXPECT_EQ(barTextOf(popover, "undoTitle"), QStringLiteral("Deleted 1 entry"));
    shoot(QStringLiteral("undo"));
    typeBarText(popover, QStringLiteral("ab"));
    ASSERT_EQ(view->query(), QStringLiteral("ab"));
    ASSERT_TRUE(findBarItem(popover, "searchField")->hasActiveFocus());
    QTest::keyClick(popover, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(store->undoNotice());
    EXPECT_EQ(store->count(), 4);
    EXPECT_EQ(view->query(), QStringLiteral("ab"));
    EXPECT_EQ(findBarItem(popover, "searchField")->property("text").toString(), QStringLiteral("ab"));
}

TEST_F(PopoverBarsTest, ProposalBar)
{
    addEntries();
    const QString text = QStringLiteral("Dear team,\n\n<b>thanks</b> for the review.\n\nBest,\nSam\nline six");
    proposals.propose(text, QStringLiteral("use for replies <img src=http://example.invalid/x.png>"),
                      QStringLiteral("Claude"), ProposalQueue::Kind::entry, QStringLiteral("Replies"), std::nullopt,
                      clock.now());
    proposals.propose(QStringLiteral("second"), std::nullopt, QStringLiteral("Claude"), ProposalQueue::Kind::snippet,
                      std::nullopt, QStringLiteral(";sig"), clock.now());
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(barShows(popover, "proposalBar"));
    EXPECT_EQ(barTextOf(popover, "proposalHeadline"), QStringLiteral("“Claude” suggests an entry"));
    EXPECT_EQ(barTextOf(popover, "proposalSubline"), QStringLiteral("Not saved until you add it. 1 more waiting."));
    EXPECT_EQ(barTextOf(popover, "proposalDetail"), QStringLiteral("Into collection “Replies” (new)"));
    EXPECT_TRUE(barShows(popover, "proposalSize"));
    shoot(QStringLiteral("proposal"));
    view->proposalBar()->toggleExpanded();
    shoot(QStringLiteral("proposal-unfolded"));
    view->proposalBar()->reject();
    EXPECT_EQ(barTextOf(popover, "proposalHeadline"), QStringLiteral("“Claude” suggests a snippet"));
    EXPECT_TRUE(barShows(popover, "reviewProposal"));
    shoot(QStringLiteral("proposal-snippet"));
}

// The same looks drawn at twice the scale, by this program run again with QT_SCALE_FACTOR=2.
TEST(PopoverBarsScale, DrawsTheBarsAtTwiceTheScale)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this is the run at another scale";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PopoverBarsTest.*")});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral(LARKSPAN_BINARY_DIR "/popover-bar-proposal@2x.png")));
}

} // namespace
} // namespace larkspan::test
