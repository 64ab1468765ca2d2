// The window's menus as the desktop shows them: built by the window each time they open, the same
// the first and the third time, on one row or another; every item, in a submenu too, does what its
// title says; a menu answers with the entries it opened with.
#include "WindowFixture.h"

#include "ai/AIService.h"
#include "fakes/FakeLanguageModel.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// A menu as text: titles, "—" for separators, "[x]" before a checked item, submenus in brackets.
QString describe(const QList<PopupMenuItem>& items)
{
    QStringList out;
    for (const PopupMenuItem& item : items) {
        switch (item.type) {
        case PopupMenuItem::Type::separator: out << u"—"_s; break;
        case PopupMenuItem::Type::submenu: out << item.title + u" ["_s + describe(item.children) + u"]"_s; break;
        case PopupMenuItem::Type::label: out << u"("_s + item.title + u")"_s; break;
        case PopupMenuItem::Type::action: out << (item.checked ? u"[x] "_s : QString()) + item.title; break;
        }
    }
    return out.join(u", "_s);
}

class WindowMenusTest : public WindowTest {
protected:
    WindowMenusTest()
    {
        add(u"first entry"_s, 300);
        add(u"hello world"_s, 200, [](ClipItem& item) { item.setCollection(u"Work"_s); });
        add(u"https://example.org/page"_s, 100);
        makeView();
    }

    int rowOf(const QString& text) const { return int(listed().indexOf(text)); }
    ClipItem entry(const QString& text) const
    {
        for (const ClipItem& item : store->items())
            if (item.text == text)
                return item;
        ADD_FAILURE() << text.toStdString();
        return {};
    }

    // Opens the row's context menu as a right click does, and answers what it shows.
    QString openRowMenu(const QString& text)
    {
        EXPECT_TRUE(list().buildContextMenu(rowOf(text)));
        EXPECT_TRUE(list().menu()->popup(QPointF(100, 200), nullptr));
        EXPECT_TRUE(list().menu()->isOpen());
        return describe(host.shownMenus.last());
    }
};

TEST_F(WindowMenusTest, RowMenusAreTheSameEveryTimeTheyOpen)
{
    // First, second (another row) and third opening, each closed with Escape.
    QStringList seen;
    for (const QString& text :
         {u"hello world"_s, u"first entry"_s, u"hello world"_s, u"https://example.org/page"_s, u"hello world"_s}) {
        seen << openRowMenu(text);
        host.dismissMenu();
        EXPECT_FALSE(list().menu()->isOpen());
    }
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[0], seen[4]);
    EXPECT_NE(seen[0], seen[1]); // another entry, another menu (its collection, its share items)
    EXPECT_TRUE(seen[0].startsWith(u"Preview and edit"_s)) << seen[0].toStdString();
    EXPECT_TRUE(seen[0].contains(u"Collection [[x] Work, —, New collection…, Remove from collection]"_s))
        << seen[0].toStdString();
    EXPECT_TRUE(seen[0].contains(u"Delete after… [1 hour, 1 day, 1 week]"_s)) << seen[0].toStdString();
    EXPECT_TRUE(seen[0].endsWith(u"—, Delete"_s)) << seen[0].toStdString();
    EXPECT_EQ(host.menuPositions.last(), QPoint(100, 200));
    // Escape ran nothing.
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(entry(u"hello world"_s).pinned);
    EXPECT_EQ(store->items().size(), 3);
}

// A model server that stops while the window shows: the row's AI menu says so at its next opening,
// though nothing else asked the model meanwhile; once the window is closed the model is left alone.
TEST_F(WindowMenusTest, TheRowsAIMenuFollowsAModelThatStopsWhileTheWindowShows)
{
    FakeLanguageModel model;
    AIService service(&model, clock);
    ai = &service;
    makeView(false);
    ASSERT_TRUE(waitUntil([&] { return service.isAvailable(); }));
    view->windowShown();
    const auto aiMenu = [this] {
        EXPECT_TRUE(list().buildAIMenu(rowOf(u"hello world"_s)));
        EXPECT_TRUE(list().menu()->popup(QPointF(100, 200), nullptr));
        const QString shown = describe(host.shownMenus.last());
        host.dismissMenu();
        return shown;
    };
    EXPECT_TRUE(aiMenu().contains(u"Summarize"_s)) << aiMenu().toStdString();

    // Stopped; the clock stands still, so only a check of its own can tell.
    model.reason = u"The local AI model isn't answering."_s;
    ASSERT_TRUE(waitUntil([&] { return !service.isAvailable(); }, 15000)) << "the model was not asked again";
    EXPECT_EQ(aiMenu(), u"(The local AI model isn't answering.)"_s);

    view->windowHidden();
    const int asked = model.probes;
    QTest::qWait(int(AIService::freshSeconds * 1000) + 500);
    EXPECT_EQ(model.probes, asked);
    view.reset();
    ai = nullptr;
}

TEST_F(WindowMenusTest, EveryItemDoesWhatItsTitleSays)
{
    const QUuid hello = entry(u"hello world"_s).id;

    // "Delete after…" › "1 hour" sets the expiry, "Keep it" (offered then) takes it away.
    openRowMenu(u"hello world"_s);
    ASSERT_TRUE(host.choose({u"Delete after…"_s, u"1 hour"_s}));
    ASSERT_TRUE(store->item(hello)->expiresAt().has_value());
    EXPECT_EQ(*store->item(hello)->expiresAt(), clock.now().addSecs(3600));
    EXPECT_TRUE(openRowMenu(u"hello world"_s).contains(u"Delete after… [1 hour, 1 day, 1 week, —, Keep it]"_s));
    ASSERT_TRUE(host.choose({u"Delete after…"_s, u"Keep it"_s}));
    EXPECT_FALSE(store->item(hello)->expiresAt().has_value());
    openRowMenu(u"hello world"_s);
    ASSERT_TRUE(host.choose({u"Delete after…"_s, u"1 week"_s}));
    EXPECT_EQ(*store->item(hello)->expiresAt(), clock.now().addSecs(604800));

    // "Collection" › "New collection…" asks for the name; "Remove from collection" files it nowhere.
    openRowMenu(u"hello world"_s);
    ASSERT_TRUE(host.choose({u"Collection"_s, u"New collection…"_s}));
    ASSERT_TRUE(searchBars().namePrompt().has_value());
    searchBars().cancelPrompt();
    openRowMenu(u"first entry"_s);
    ASSERT_TRUE(host.choose({u"Collection"_s, u"Work"_s}));
    EXPECT_EQ(entry(u"first entry"_s).collection(), u"Work"_s);
    openRowMenu(u"hello world"_s);
    ASSERT_TRUE(host.choose({u"Collection"_s, u"Remove from collection"_s}));
    EXPECT_FALSE(store->item(hello)->collection().has_value());

    // "Paste as…" pastes a changed text; "Share…" › "Save as text file…" asks where.
    openRowMenu(u"hello world"_s);
    const PopupMenuItem* pasteAs = host.menuItem({u"Paste as…"_s});
    ASSERT_NE(pasteAs, nullptr);
    ASSERT_FALSE(pasteAs->children.isEmpty());
    ASSERT_TRUE(host.choose({u"Paste as…"_s, pasteAs->children.first().title}));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_NE(chosen.last().text, u"hello world"_s);
    openRowMenu(u"hello world"_s);
    ASSERT_TRUE(host.choose({u"Share…"_s, u"Save as text file…"_s}));
    EXPECT_EQ(host.saveDialogs.size(), 1);

    // The plain items: pin, then delete.
    openRowMenu(u"hello world"_s);
    ASSERT_TRUE(host.choose({u"Pin to top"_s}));
    EXPECT_TRUE(store->item(hello)->pinned);
    EXPECT_TRUE(openRowMenu(u"hello world"_s).contains(u"Unpin"_s));
    ASSERT_TRUE(host.choose({u"Delete"_s}));
    EXPECT_FALSE(store->item(hello).has_value());
}

TEST_F(WindowMenusTest, AMenuAnswersWithTheEntriesItOpenedWith)
{
    // The menu of one row is open while the window builds another's (the history changed, a key
    // asked for another row's menu): the item chosen acts on the row whose menu it is.
    openRowMenu(u"first entry"_s);
    ASSERT_TRUE(list().buildContextMenu(rowOf(u"hello world"_s)));
    ASSERT_TRUE(host.choose({u"Pin to top"_s}));
    EXPECT_TRUE(entry(u"first entry"_s).pinned);
    EXPECT_FALSE(entry(u"hello world"_s).pinned);

    // The window gone while its menu is open: the menu answers nothing.
    openRowMenu(u"first entry"_s);
    view.reset();
    EXPECT_FALSE(host.choose({u"Delete"_s}));
    EXPECT_EQ(store->items().size(), 3);
}

TEST_F(WindowMenusTest, FilterAndChipMenus)
{
    SearchBars& bars = searchBars();
    auto open = [&] {
        bars.buildFilterMenu();
        EXPECT_TRUE(bars.menu()->popup(QPointF(10, 10), nullptr));
        return describe(host.shownMenus.last());
    };
    const QString first = open();
    host.dismissMenu();
    open();
    host.dismissMenu();
    EXPECT_EQ(open(), first);
    EXPECT_TRUE(first.startsWith(u"Type [[x] Any type, "_s)) << first.toStdString();
    EXPECT_TRUE(first.contains(u"Date [[x] Any time, "_s)) << first.toStdString();
    EXPECT_FALSE(first.contains(u"Clear filters"_s));

    // A kind in the "Type" submenu filters the list and is checked the next time.
    const QString kind = SearchBars::kindTitles().at(1);
    ASSERT_TRUE(host.choose({u"Type"_s, kind}));
    EXPECT_EQ(bars.kindIndex(), 1);
    EXPECT_TRUE(bars.filterActive());
    const QString filtered = open();
    EXPECT_TRUE(filtered.contains(u"[x] "_s + kind)) << filtered.toStdString();
    EXPECT_TRUE(filtered.endsWith(u"—, Clear filters"_s)) << filtered.toStdString();
    const QString age = SearchBars::ageTitles().at(2);
    ASSERT_TRUE(host.choose({u"Date"_s, age}));
    EXPECT_EQ(bars.ageIndex(), 2);
    open();
    ASSERT_TRUE(host.choose({u"Clear filters"_s}));
    EXPECT_FALSE(bars.filterActive());

    // The chips: "All" has no menu; a collection's offers renaming and deleting.
    EXPECT_FALSE(bars.buildChipMenu(0));
    EXPECT_FALSE(bars.buildChipMenu(2));
    ASSERT_TRUE(bars.buildChipMenu(1));
    ASSERT_TRUE(bars.menu()->popup(QPointF(10, 10), nullptr));
    EXPECT_EQ(describe(host.shownMenus.last()), u"Rename…, Delete collection"_s);
    ASSERT_TRUE(host.choose({u"Rename…"_s}));
    ASSERT_TRUE(bars.namePrompt().has_value());
    bars.cancelPrompt();
    ASSERT_TRUE(bars.buildChipMenu(1));
    ASSERT_TRUE(bars.menu()->popup(QPointF(10, 10), nullptr));
    ASSERT_TRUE(host.choose({u"Delete collection"_s}));
    EXPECT_FALSE(entry(u"hello world"_s).collection().has_value());
}

TEST_F(WindowMenusTest, CombineMenuIsTheSameEveryTime)
{
    basket().toggle(entry(u"first entry"_s));
    basket().toggle(entry(u"hello world"_s));
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        basket().buildMenu();
        ASSERT_TRUE(basket().menu()->popup(QPointF(10, 10), nullptr));
        seen << describe(host.shownMenus.last());
        host.dismissMenu();
    }
    EXPECT_FALSE(seen[0].isEmpty());
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(basket().ids().size(), 2);
}

} // namespace
} // namespace larkspan::test
