/*
 * Drives a whole window over a real clipboard store, with a fake host standing in for pasting and
 * the save dialog. Entries are ticked in the basket and then combined, compared, saved, pinned or
 * deleted; the list's selection feeds the preview, and row menus lead back to it. The tests act
 * through the view's parts and read the outcome from the store, the host's records or another
 * part. Entries held by a test are copies, so a change in the store shows when the entry is looked
 * up again by id.
 */
#include "base/Clock.h"
#include "common/SettingsFixture.h"
#include "fakes/FakePasteboard.h"
#include "pasting/PasteStack.h"
#include "privacy/LockManager.h"
#include "fakes/FakeWindowHost.h"
#include "store/ClipboardStore.h"
#include "window/ActionRunner.h"
#include "window/ClipRow.h"
#include "window/CompareView.h"
#include "window/ContentView.h"
#include "window/PreviewPane.h"
#include "window/WindowBasket.h"
#include "window/WindowLayout.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// A window over a small history; the paste road records what it is handed, the save dialog
// answers `savePath`.
class BasketAndPreviewTest : public ::testing::Test {
protected:
    // The services are filled in by a function run on the spot, because the clock is set on them
    // after they are built and `view` needs them complete in its initialiser. It uses the store,
    // the lock and the host, so those members must be declared before `view`; being last, `view`
    // is also destroyed first.
    BasketAndPreviewTest()
        : settings(fixture.open()), store(home.dataHome() + u"/Larkspan"_s, pasteboard, nullptr, clock, &settings),
          lock(settings, clock, nullptr), view([this] {
              WindowServices s(store, settings, stack, lock, host, host);
              s.clock = &clock;
              return s;
          }())
    {
        for (const char* text : {"alpha", "beta", "gamma"}) {
            ClipItem item = ClipItem::create(QString::fromUtf8(text), clock.now().addSecs(-60));
            entries << item;
        }
        ClipItem picture = ClipItem::create(u"shot"_s, clock.now().addSecs(-120));
        picture.setImageHash(u"ab12"_s);
        entries << picture;
        store.addImported(entries, ClipboardStore::ImportOrder::arranged);
    }

    void setSavePath(const QString& path) { host.savePath = path; }
    QString proposed() const
    {
        // The host notes each dialog as one string with parts split by " | "; the first part is
        // the proposed name. Without a dialog so far the answer is empty.
        return host.saveDialogs.isEmpty() ? QString() : host.saveDialogs.last().section(u" | "_s, 0, 0);
    }

    // Returns a copy of the first entry with exactly this text. When there is none the test is
    // marked as failed but runs on with an empty entry.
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
    FakeWindowHost host;
    // Another name for the host's own list of chosen entries, so it grows as the window hands them
    // over.
    QList<ClipItem>& selected = host.chosen;
    ContentView view;
};

TEST_F(BasketAndPreviewTest, CombineJoinsInTickOrderAndRechecksAtResolve)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem b = byText(u"beta"_s);
    const ClipItem c = byText(u"gamma"_s);
    view.basket()->toggle(c);
    view.basket()->toggle(a);
    view.basket()->toggle(b);
    EXPECT_EQ(view.basket()->text(), u"3 to combine"_s);
    EXPECT_TRUE(view.basket()->canPaste());
    // Comparing needs a pair, so a third tick turns it off while combining stays possible.
    EXPECT_FALSE(view.basket()->canCompare());
    view.basket()->setJoinerIndex(int(WindowTypes::Joiner::comma));
    // b turns into a secret after it was ticked: it is no longer combined.
    store.updateText(b, u"sk-abcdefghijklmnopqrstuvwxyz0123"_s);
    // The rest of the test depends on the store having marked the new text as sensitive; without
    // that b would rightly be combined.
    ASSERT_TRUE(store.item(b.id)->sensitiveReason().has_value());
    view.basket()->combine();
    ASSERT_EQ(selected.size(), 1);
    // Ticked as c, a, b: with b gone, gamma and alpha remain in tick order, joined by the comma
    // chosen above.
    EXPECT_EQ(selected[0].text, u"gamma, alpha"_s);
    // The combined text travels as an entry of its own, not as a changed copy of one of its
    // sources.
    EXPECT_NE(selected[0].id, a.id);
    EXPECT_TRUE(view.basket()->ids().isEmpty());

    // One left after the re-check: nothing is pasted, the basket still empties.
    view.basket()->toggle(a);
    view.basket()->toggle(b);
    view.basket()->combine();
    // b is still a secret, so a alone is left and the count stays at the one paste from before.
    EXPECT_EQ(selected.size(), 1);
    EXPECT_TRUE(view.basket()->ids().isEmpty());
}

TEST_F(BasketAndPreviewTest, CompareOpensTheViewAndMasksANewSecret)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem b = byText(u"beta"_s);
    view.basket()->toggle(a);
    view.basket()->toggle(b);
    EXPECT_TRUE(view.basket()->canCompare());
    view.basket()->compare();
    ASSERT_TRUE(view.preview()->comparing().has_value());
    // The entry ticked first is the old side, which decides what counts as added and what as
    // removed.
    EXPECT_EQ(view.preview()->comparing()->old.id, a.id);
    EXPECT_TRUE(view.basket()->ids().isEmpty());
    EXPECT_TRUE(view.preview()->compare()->isActive());
    // The difference is not ready as soon as the view opens, so the summary is read once the view
    // is no longer busy.
    ASSERT_TRUE(waitUntil([&] { return !view.preview()->compare()->isBusy(); }));
    // The two single-line texts have no line in common: "alpha" counts as removed and "beta" as
    // added.
    EXPECT_EQ(view.preview()->compare()->summary(),
              u"1 added (green), 1 removed (red) going from the first to the second."_s);
    view.preview()->compare()->close();
    EXPECT_FALSE(view.preview()->comparing().has_value());

    // A pair whose second entry became a secret after it was ticked: the view shows it masked.
    const ClipItem c = byText(u"gamma"_s);
    view.preview()->setComparing(ComparePair{a, c});
    store.updateText(c, u"sk-abcdefghijklmnopqrstuvwxyz0123"_s);
    // Cleared and set again so that the view takes in the pair anew. The pair still carries c as
    // it was before the update, without the sensitive mark, so masking cannot rest on the copy
    // alone.
    view.preview()->setComparing(std::nullopt);
    view.preview()->setComparing(ComparePair{a, c});
    EXPECT_FALSE(view.preview()->compare()->newText().contains(u"sk-"_s));

    // With a picture ticked, compare finds one text only and does nothing.
    view.basket()->toggle(a);
    view.basket()->toggle(byText(u"shot"_s));
    view.preview()->setComparing(std::nullopt);
    view.basket()->compare();
    EXPECT_FALSE(view.preview()->comparing().has_value());
    // A comparison that does not start leaves the ticks in place, unlike one that opens the view.
    EXPECT_EQ(view.basket()->ids().size(), 2);
}

TEST_F(BasketAndPreviewTest, BulkMenuActsOnTextsOnlyAndSavingTellsFailures)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem shot = byText(u"shot"_s);
    view.basket()->toggle(a);
    view.basket()->toggle(byText(u"gamma"_s));
    view.basket()->toggle(shot);
    view.basket()->buildMenu();
    // Hides the fixture's member of the same name: these are the menu's rows as maps, not
    // clipboard entries.
    QVariantList entries = view.basket()->menu()->entries();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0].toMap().value(u"title"_s).toString(), u"Pin all"_s);
    // Deleting counts the picture too, while pinning and saving work on the two texts.
    EXPECT_EQ(entries[4].toMap().value(u"title"_s).toString(), u"Delete 3 entries"_s);
    // A row is triggered by the id it carries, not by its position, so the id is read from the
    // menu just built.
    view.basket()->menu()->trigger(entries[0].toMap().value(u"id"_s).toInt());
    EXPECT_TRUE(store.item(a.id)->pinned);
    EXPECT_FALSE(store.item(shot.id)->pinned); // the picture is left alone

    // Save: the texts in tick order, the picture left out.
    host.savePath = home.path() + u"/out.txt"_s;
    // Built again before each use, so the rows and their ids match the state after the last
    // action.
    view.basket()->buildMenu();
    entries = view.basket()->menu()->entries();
    view.basket()->menu()->trigger(entries[2].toMap().value(u"id"_s).toInt());
    EXPECT_EQ(proposed(), u"Larkspan entries.txt"_s);
    QFile file(host.savePath.value_or(QString()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The basket's joiner was not touched here, and the texts come out one per line with no line
    // break at the end.
    EXPECT_EQ(file.readAll(), QByteArray("alpha\ngamma"));
    EXPECT_FALSE(view.actions()->errorMessage().has_value());

    // A failed save shows its sentence.
    host.savePath = home.path() + u"/missing/out.txt"_s;
    // Calls the save directly with the texts that may be combined, without going through the menu;
    // the target folder does not exist, so the write has to fail.
    view.basket()->save(view.basket()->combinable());
    ASSERT_TRUE(view.actions()->errorMessage().has_value());
    EXPECT_TRUE(view.actions()->errorMessage()->startsWith(u"Could not save"_s));

    // Delete takes every ticked entry that is still there, then empties the basket.
    view.basket()->buildMenu();
    entries = view.basket()->menu()->entries();
    view.basket()->menu()->trigger(entries[4].toMap().value(u"id"_s).toInt());
    EXPECT_FALSE(store.item(a.id).has_value());
    EXPECT_FALSE(store.item(shot.id).has_value());
    EXPECT_TRUE(view.basket()->ids().isEmpty());
}

TEST_F(BasketAndPreviewTest, PreviewFollowsTheWindowAndSavesAgainstItsEntry)
{
    const ClipItem a = byText(u"alpha"_s);
    const ClipItem b = byText(u"beta"_s);
    // The pane shows whatever is selected, so the selection is made before the preview is opened.
    view.list()->setSelection(a.id);
    view.preview()->setIsPreviewing(true);
    PreviewPane* pane = view.preview()->pane();
    ASSERT_TRUE(pane->hasItem());
    EXPECT_EQ(pane->itemId(), a.id);
    pane->edit();
    pane->setDraft(u"alpha, edited"_s);
    view.list()->setSelection(b.id); // another entry mid-edit: the draft is dropped
    EXPECT_EQ(pane->itemId(), b.id);
    EXPECT_FALSE(pane->editing());
    // Neither entry may receive the dropped draft: not the one it was written for, nor the one
    // selected afterwards.
    EXPECT_EQ(store.item(a.id)->text, u"alpha"_s);
    EXPECT_EQ(store.item(b.id)->text, u"beta"_s);

    pane->edit();
    pane->setDraft(u"beta, edited"_s);
    pane->save();
    // The draft goes to the entry the pane shows now, which is b.
    EXPECT_EQ(store.item(b.id)->text, u"beta, edited"_s);

    pane->close();
    // Closing the pane ends previewing for the window as well, and the pane lets go of its entry.
    EXPECT_FALSE(view.preview()->isPreviewing());
    EXPECT_FALSE(pane->hasItem());
}

TEST_F(BasketAndPreviewTest, RowsAndTheirMenus)
{
    const int position = view.list()->filteredPosition(byText(u"alpha"_s).id);
    ASSERT_GE(position, 0);
    const QVariant data = view.list()->rowData(position);
    ASSERT_TRUE(data.canConvert<ClipRowData>());
    const ClipRowData row = data.value<ClipRowData>();
    EXPECT_EQ(row.title, u"alpha"_s);
    // Positions count from zero, the shortcut on the badge from one: the row at position 0 shows
    // Ctrl+1.
    EXPECT_EQ(row.badge, u"Ctrl+%1"_s.arg(position + 1));
    // A position past the end gives an invalid value instead of failing, so callers can test for
    // it.
    EXPECT_FALSE(view.list()->rowData(999).isValid());

    store.assign(byText(u"beta"_s), u"Work"_s);
    EXPECT_EQ(view.query()->collections(), QStringList{u"Work"_s});
    const RowInputs in = view.list()->rowInputs(view.list()->filteredPosition(byText(u"alpha"_s).id));
    // The names come from all entries: alpha's row offers "Work" although it is beta that belongs
    // to it.
    EXPECT_EQ(in.collections, QStringList{u"Work"_s});
    EXPECT_TRUE(in.canCombine);
    EXPECT_EQ(in.transforms.first(), TextTransform(TextTransform::upper));

    // The menu is filled for one row on request, so this must succeed before its entries are read.
    // The position is looked up again, as the store has changed since the first lookup.
    ASSERT_TRUE(view.list()->buildContextMenu(view.list()->filteredPosition(byText(u"alpha"_s).id)));
    const QVariantList menu = view.list()->menu()->entries();
    EXPECT_EQ(menu.first().toMap().value(u"title"_s).toString(), u"Preview and edit"_s);
    view.list()->menu()->trigger(menu.first().toMap().value(u"id"_s).toInt());
    EXPECT_TRUE(view.preview()->isPreviewing());
    // Choosing the preview from a row's menu also selects that row, so the pane opens on the entry
    // the menu belongs to.
    EXPECT_EQ(view.list()->selection(), byText(u"alpha"_s).id);
}

TEST_F(BasketAndPreviewTest, SeveralPasteTip)
{
    // Pastes at 0, 10 and 20 seconds: two are not enough for the tip, the third brings it up.
    view.basket()->noteSeveralPaste();
    clock.advanceSeconds(10);
    view.basket()->noteSeveralPaste();
    EXPECT_FALSE(view.basket()->showSeveralTip());
    clock.advanceSeconds(10);
    view.basket()->noteSeveralPaste();
    EXPECT_TRUE(view.basket()->showSeveralTip());
    EXPECT_EQ(view.basket()->severalTipText(),
              u"A paste stack pastes them one after another with Ctrl+Alt+B: start it from the tray icon’s right-click "
              "menu. Or tick entries here and Combine them into one paste."_s);
    // Entries ticked (the combine bar shows in its place): the tip, which suggests just that, makes
    // way for the bar; it comes back once they are cleared.
    const auto tipShown = [&] {
        return view.layout()->visibleGroupParts().contains(WindowLayout::GroupPart::severalTip);
    };
    EXPECT_TRUE(tipShown());
    view.basket()->toggle(byText(u"alpha"_s));
    EXPECT_FALSE(tipShown());
    view.basket()->clear();
    EXPECT_TRUE(tipShown());

    // Following the tip does three things: it hides the tip, opens the help and stores in the
    // settings that the tip is done.
    view.basket()->severalTipShowMe();
    EXPECT_FALSE(view.basket()->showSeveralTip());
    EXPECT_TRUE(view.route()->showHelp());
    EXPECT_TRUE(settings.pasteSeveralTipDone());
}

// Entries chosen in the window count toward the tip, each before the paste road takes it.
TEST_F(BasketAndPreviewTest, ChoosingInTheWindowCountsTowardTheSeveralPasteTip)
{
    // Starts at -1 so that a handler that never ran is told apart from one that saw no tip, which
    // gives 0.
    int tipBeforeRoad = -1;
    host.onSelect = [&](const ClipItem&) { tipBeforeRoad = view.basket()->showSeveralTip() ? 1 : 0; };
    view.list()->choose(byText(u"alpha"_s));
    clock.advanceSeconds(10);
    view.list()->choose(byText(u"beta"_s));
    EXPECT_FALSE(view.basket()->showSeveralTip());
    clock.advanceSeconds(10);
    // Choosing alpha a second time counts like any other choice; the entries need not differ.
    view.list()->choose(byText(u"alpha"_s));
    EXPECT_TRUE(view.basket()->showSeveralTip());
    // The handler overwrites this on each choice, so it holds what the third one saw: the tip was
    // already up when the entry reached the host. Counting after the handover would leave 0 here.
    EXPECT_EQ(tipBeforeRoad, 1);
    EXPECT_EQ(selected.size(), 3);
}

} // namespace
} // namespace larkspan::test
