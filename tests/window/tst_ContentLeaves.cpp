/*
 * Runs ContentLeaves against a ClipboardStore, settings and ContentView, with a hand-moved clock
 * and a fake pasteboard. Tests drive it as the window would: they tick entries into the view's
 * basket, select or preview them, then call the leaves and look for the effect in the store, the
 * view or the recorded selections. Entries handed on for pasting land in selected, and the save
 * dialog is replaced by one that notes the proposed name and returns savePath. Menus are exercised
 * through their model, by reading an entry's id and triggering it.
 */
#include "base/Clock.h"
#include "common/SettingsFixture.h"
#include "fakes/FakePasteboard.h"
#include "pasting/PasteStack.h"
#include "privacy/LockManager.h"
#include "store/ClipboardStore.h"
#include "window/ClipRow.h"
#include "window/ContentLeaves.h"
#include "window/ContentView.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// A window over a small history, with its leaves; the paste road records what it is handed.
class ContentLeavesTest : public ::testing::Test {
protected:
    // The initialisers lean on declaration order: home, fixture, settings, clock and pasteboard
    // are built before the store that uses them, and the store, stack and lock before the view.
    // Moving a member can hand out a reference to something not yet built.
    ContentLeavesTest()
        : settings(fixture.open()), store(home.dataHome() + u"/Larkspan"_s, pasteboard, nullptr, clock, &settings),
          lock(settings, clock, nullptr), view(
                                              [this] {
                                                  ContentView::Services s(store, settings, stack, lock);
                                                  s.clock = &clock;
                                                  return s;
                                              }(),
                                              [this](const ClipItem& item) {
                                                  selected << item;
                                                  return false;
                                              },
                                              {})
    {
        for (const char* text : {"alpha", "beta", "gamma"}) {
            ClipItem item = ClipItem::create(QString::fromUtf8(text), clock.now().addSecs(-60));
            entries << item;
        }
        ClipItem picture = ClipItem::create(u"shot"_s, clock.now().addSecs(-120));
        picture.setImageHash(u"ab12"_s);
        entries << picture;
        store.addImported(entries, ClipboardStore::ImportOrder::arranged);
        ContentLeaves::Services services;
        services.onSelect = [this](const ClipItem& item) {
            selected << item;
            return false;
        };
        // Replaces the file dialog: a test sets savePath beforehand and reads the suggested name
        // from proposed afterwards.
        services.savePanel = [this](const QString& name, const QString&) -> std::optional<QString> {
            proposed = name;
            return savePath;
        };
        leaves = std::make_unique<ContentLeaves>(view, services);
    }

    // Returns a copy, which does not follow later changes in the store; tests read store.item(id)
    // again for the current state. An unknown text records a failure and gives a default item, so
    // the test goes on.
    ClipItem byText(const QString& text) const
    {
        for (const ClipItem& item : store.items())
            if (item.text == text)
                return item;
        ADD_FAILURE() << text.toStdString();
        return {};
    }

    ScopedHome home;
    SettingsFixture fixture;
    AppSettings& settings;
    ManualClock clock;
    FakePasteboard pasteboard;
    ClipboardStore store;
    PasteStack stack;
    LockManager lock;
    QList<ClipItem> entries;
    QList<ClipItem> selected;
    QString proposed;
    QString savePath;
    ContentView view;
    // Declared last so that it is destroyed before the view it was given.
    std::unique_ptr<ContentLeaves> leaves;
};

TEST_F(ContentLeavesTest, CombineJoinsInTickOrderAndRechecksAtResolve)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem b = byText(u"beta"_s);
    const ClipItem c = byText(u"gamma"_s);
    // Ticked as gamma, alpha, beta, unlike the order in which the fixture adds them, so the joined
    // text shows which order counts.
    view.toggleBasket(c);
    view.toggleBasket(a);
    view.toggleBasket(b);
    EXPECT_EQ(leaves->basketText(), u"3 to combine"_s);
    EXPECT_TRUE(leaves->canPaste());
    EXPECT_FALSE(leaves->canCompare());
    leaves->setJoinerIndex(int(WindowTypes::Joiner::comma));
    // b turns into a secret after it was ticked: it is no longer combined.
    store.updateText(b, u"sk-abcdefghijklmnopqrstuvwxyz0123"_s);
    // Guards the rest of the test: the new text must really be detected as sensitive, otherwise
    // leaving it out would prove nothing.
    ASSERT_TRUE(store.item(b.id)->sensitiveReason().has_value());
    leaves->combineBasket();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].text, u"gamma, alpha"_s);
    // The combined text is a new entry and not alpha with its text changed.
    EXPECT_NE(selected[0].id, a.id);
    EXPECT_TRUE(view.basket().isEmpty());

    // One left after the re-check: nothing is pasted, the basket still empties.
    view.toggleBasket(a);
    view.toggleBasket(b);
    leaves->combineBasket();
    // beta is still a secret, so alpha alone remains and the count stays at the one paste made
    // above.
    EXPECT_EQ(selected.size(), 1);
    EXPECT_TRUE(view.basket().isEmpty());
}

TEST_F(ContentLeavesTest, CompareOpensTheViewAndMasksANewSecret)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem b = byText(u"beta"_s);
    view.toggleBasket(a);
    view.toggleBasket(b);
    EXPECT_TRUE(leaves->canCompare());
    leaves->compareBasket();
    ASSERT_TRUE(view.comparing().has_value());
    // The entry ticked first is the old side, so the summary reads from alpha to beta: one
    // removed, one added.
    EXPECT_EQ(view.comparing()->old.id, a.id);
    EXPECT_TRUE(view.basket().isEmpty());
    EXPECT_TRUE(leaves->compare()->isActive());
    // The comparison may finish after compareBasket returns, so the summary is read once the busy
    // state ends.
    ASSERT_TRUE(waitUntil([&] { return !leaves->compare()->isBusy(); }));
    EXPECT_EQ(leaves->compare()->summary(), u"1 added (green), 1 removed (red) going from the first to the second."_s);
    leaves->compare()->close();
    EXPECT_FALSE(view.comparing().has_value());

    // A pair whose second entry became a secret after it was ticked: the view shows it masked.
    const ClipItem c = byText(u"gamma"_s);
    view.setComparing(ComparePair{a, c});
    store.updateText(c, u"sk-abcdefghijklmnopqrstuvwxyz0123"_s);
    view.setComparing(std::nullopt);
    view.setComparing(ComparePair{a, c});
    EXPECT_FALSE(leaves->compare()->newText().contains(u"sk-"_s));

    // With a picture ticked, compare finds one text only and does nothing.
    view.toggleBasket(a);
    view.toggleBasket(byText(u"shot"_s));
    view.setComparing(std::nullopt);
    leaves->compareBasket();
    EXPECT_FALSE(view.comparing().has_value());
    // The basket keeps both ticks, unlike a comparison that opens, which empties it.
    EXPECT_EQ(view.basket().size(), 2);
}

TEST_F(ContentLeavesTest, BulkMenuActsOnTextsOnlyAndSavingTellsFailures)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem shot = byText(u"shot"_s);
    view.toggleBasket(a);
    view.toggleBasket(byText(u"gamma"_s));
    view.toggleBasket(shot);
    leaves->buildBasketMenu();
    QVariantList entries = leaves->menu()->entries();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0].toMap().value(u"title"_s).toString(), u"Pin all"_s);
    // The delete count includes the picture, while Pin all covers texts alone.
    EXPECT_EQ(entries[4].toMap().value(u"title"_s).toString(), u"Delete 3 entries"_s);
    // Entries are triggered by the id found in the current menu; the menu is rebuilt before each
    // later use and its ids are read again.
    leaves->menu()->trigger(entries[0].toMap().value(u"id"_s).toInt());
    EXPECT_TRUE(store.item(a.id)->pinned);
    EXPECT_FALSE(store.item(shot.id)->pinned); // the picture is left alone

    // Save: the texts in tick order, the picture left out.
    savePath = home.path() + u"/out.txt"_s;
    leaves->buildBasketMenu();
    entries = leaves->menu()->entries();
    leaves->menu()->trigger(entries[2].toMap().value(u"id"_s).toInt());
    EXPECT_EQ(proposed, u"Larkspan entries.txt"_s);
    QFile file(savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("alpha\ngamma"));
    EXPECT_FALSE(view.errorMessage().has_value());

    // A failed save shows its sentence.
    savePath = home.path() + u"/missing/out.txt"_s;
    // The folder does not exist, so the file cannot be opened. saveBasket is called directly,
    // without the menu.
    leaves->saveBasket(leaves->combinableBasket());
    ASSERT_TRUE(view.errorMessage().has_value());
    EXPECT_TRUE(view.errorMessage()->startsWith(u"Could not save"_s));

    // Delete takes every ticked entry that is still there, then empties the basket.
    leaves->buildBasketMenu();
    entries = leaves->menu()->entries();
    // Index 4 is the delete item checked earlier. Pinning and saving left the ticks in place, so
    // the three entries are still in the basket.
    leaves->menu()->trigger(entries[4].toMap().value(u"id"_s).toInt());
    EXPECT_FALSE(store.item(a.id).has_value());
    EXPECT_FALSE(store.item(shot.id).has_value());
    EXPECT_TRUE(view.basket().isEmpty());
}

TEST_F(ContentLeavesTest, PreviewFollowsTheWindowAndSavesAgainstItsEntry)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem b = byText(u"beta"_s);
    view.setSelection(a.id);
    view.setIsPreviewing(true);
    PreviewPane* pane = leaves->preview();
    ASSERT_TRUE(pane->hasItem());
    EXPECT_EQ(pane->itemId(), a.id);
    pane->edit();
    pane->setDraft(u"alpha, edited"_s);
    view.setSelection(b.id); // another entry mid-edit: the draft is dropped
    EXPECT_EQ(pane->itemId(), b.id);
    EXPECT_FALSE(pane->editing());
    // The dropped draft must reach neither entry: not alpha, where it was typed, nor beta, which
    // is now shown.
    EXPECT_EQ(store.item(a.id)->text, u"alpha"_s);
    EXPECT_EQ(store.item(b.id)->text, u"beta"_s);

    pane->edit();
    pane->setDraft(u"beta, edited"_s);
    pane->save();
    EXPECT_EQ(store.item(b.id)->text, u"beta, edited"_s);

    pane->close();
    EXPECT_FALSE(view.isPreviewing());
    EXPECT_FALSE(pane->hasItem());
}

TEST_F(ContentLeavesTest, RowsAndTheirMenus)
{
    const int position = view.filteredPosition(byText(u"alpha"_s).id);
    ASSERT_GE(position, 0);
    const QVariant data = leaves->rowData(position);
    ASSERT_TRUE(data.canConvert<ClipRowData>());
    const ClipRowData row = data.value<ClipRowData>();
    EXPECT_EQ(row.title, u"alpha"_s);
    // Badges count from one: the row at position 0 shows Ctrl+1.
    EXPECT_EQ(row.badge, u"Ctrl+%1"_s.arg(position + 1));
    // A position past the end gives an invalid QVariant and not an empty row.
    EXPECT_FALSE(leaves->rowData(999).isValid());

    store.assign(byText(u"beta"_s), u"Work"_s);
    EXPECT_EQ(leaves->collections(), QStringList{u"Work"_s});
    const RowInputs in = leaves->rowInputs(view.filteredPosition(byText(u"alpha"_s).id));
    EXPECT_EQ(in.collections, QStringList{u"Work"_s});
    EXPECT_TRUE(in.canCombine);
    EXPECT_EQ(in.transforms.first(), TextTransform(TextTransform::upper));

    ASSERT_TRUE(leaves->buildContextMenu(view.filteredPosition(byText(u"alpha"_s).id)));
    const QVariantList menu = leaves->menu()->entries();
    EXPECT_EQ(menu.first().toMap().value(u"title"_s).toString(), u"Preview and edit"_s);
    leaves->menu()->trigger(menu.first().toMap().value(u"id"_s).toInt());
    EXPECT_TRUE(view.isPreviewing());
    EXPECT_EQ(view.selection(), byText(u"alpha"_s).id);
}

TEST_F(ContentLeavesTest, SeveralPasteTip)
{
    // Three pastes ten seconds apart bring up the tip; two do not. The manual clock sets the gaps,
    // so no real time is spent waiting.
    leaves->noteSeveralPaste();
    clock.advanceSeconds(10);
    leaves->noteSeveralPaste();
    EXPECT_FALSE(view.showSeveralTip());
    clock.advanceSeconds(10);
    leaves->noteSeveralPaste();
    EXPECT_TRUE(view.showSeveralTip());
    EXPECT_EQ(leaves->severalTipText(),
              u"A paste stack pastes them one after another with Ctrl+Alt+B: start it from the tray icon’s right-click "
              "menu. Or tick entries here and Combine them into one paste."_s);
    // Accepting the tip hides it, opens the help and records in the settings that it is done.
    leaves->severalTipShowMe();
    EXPECT_FALSE(view.showSeveralTip());
    EXPECT_TRUE(view.showHelp());
    EXPECT_TRUE(settings.pasteSeveralTipDone());
}

// Entries chosen in the window count toward the tip, each before the paste road takes it.
TEST_F(ContentLeavesTest, ChoosingInTheWindowCountsTowardTheSeveralPasteTip)
{
    int tipBeforeRoad = -1;
    // Replaces the fixture's callback and looks at the tip at the moment the paste is handed over;
    // checking after choose returns could not tell which came first. The starting value -1 marks a
    // callback that did not run.
    view.setOnSelect([&](const ClipItem& item) -> std::optional<bool> {
        selected << item;
        tipBeforeRoad = view.showSeveralTip() ? 1 : 0;
        return false;
    });
    view.choose(byText(u"alpha"_s));
    clock.advanceSeconds(10);
    view.choose(byText(u"beta"_s));
    EXPECT_FALSE(view.showSeveralTip());
    clock.advanceSeconds(10);
    // Choosing alpha a second time still counts as the third paste; the entries need not differ.
    view.choose(byText(u"alpha"_s));
    EXPECT_TRUE(view.showSeveralTip());
    EXPECT_EQ(tipBeforeRoad, 1);
    EXPECT_EQ(selected.size(), 3);
}

} // namespace
} // namespace larkspan::test
