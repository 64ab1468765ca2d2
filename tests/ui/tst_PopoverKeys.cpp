// The keys in the popover, offscreen, as a keyboard user goes: editing in the preview takes them
// and Save and Cancel give them back; a chip renamed by its menu gives them to its new chip; they
// never stay on a control that hid (help and settings opened by their keys, the similar listing
// closed); Return presses the focused button; Tab leaves the editor; one ring shows where the keys
// are, however they got there; the arrows on a tab show the page they mark; a chip chosen by keys
// keeps them; clearing the search leaves the caret in the field; a snippet's buttons are found
// under its row.
#include "PopoverFixture.h"
#include "window/SettingsScreen.h"
#include "window/SimilarSearch.h"

#include <QAccessible>

#include <functional>

namespace larkspan::test {
namespace {

class PopoverKeysTest : public PopoverTest {
protected:
    PopoverKeysTest() { settingsScreen = true; }

    void SetUp() override
    {
        makeStore();
        insertText(QStringLiteral("Earlier meeting notes: agenda, budget and the next steps"), 9 * 24 * 3600);
        insertText(QStringLiteral("beta entry to paste"), 600);
        insertText(QStringLiteral("alpha entry"), 10);
    }

    QQuickWindow* openWithSearchFocused()
    {
        openPopover();
        QQuickWindow* popover = window();
        EXPECT_TRUE(QTest::qWaitFor([&] { return popover->isActive(); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return searchField()->hasActiveFocus(); }));
        return popover;
    }
    QQuickItem* searchField() const { return find(window(), "searchField"); }
    QQuickItem* shown(const char* name) const
    {
        QQuickItem* item = itemsNamed(window()->contentItem(), QString::fromLatin1(name)).value(0);
        EXPECT_NE(item, nullptr) << name << " does not show";
        return item;
    }
    void click(QQuickItem* item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // The keys are on a control that shows (not on one that hid, nor on nothing): the item.
    QQuickItem* keysOnAShownControl()
    {
        QQuickItem* focused = nullptr;
        const bool ok = QTest::qWaitFor([&] {
            focused = window()->activeFocusItem();
            return focused && focused->isVisible() && focused != window()->contentItem();
        });
        EXPECT_TRUE(ok) << "the keys are on "
                        << (focused ? focused->objectName().toStdString() + " (hidden)" : std::string("nothing"));
        return focused;
    }
    PreviewPane& pane() const { return *view->preview()->pane(); }
};

// Edit, by key or by pointer, gives the editor the keys, after the entry's text; Tab leaves it for
// the buttons after it and Ctrl+Tab types a tab; Cancel and Save give the keys back to the preview,
// whose Space goes back to the list.
TEST_F(PopoverKeysTest, EditingInThePreviewTakesTheKeysAndSaveAndCancelGiveThemBack)
{
    QQuickWindow* popover = openWithSearchFocused();
    const QString text = QStringLiteral("alpha entry");
    for (const char* how : {"by key", "by pointer"}) {
        SCOPED_TRACE(how);
        QTest::keyClick(popover, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->preview()->isPreviewing(); }));
        QQuickItem* edit = shown("editButton");
        ASSERT_NE(edit, nullptr);
        if (QLatin1String(how) == QLatin1String("by key")) {
            edit->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(popover, Qt::Key_Space);
        } else {
            click(edit);
        }
        ASSERT_TRUE(pane().editing());
        QQuickItem* editor = shown("editor");
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->hasActiveFocus(); }));
        typeText(popover, QStringLiteral("xy"));
        EXPECT_EQ(pane().draft(), text + QStringLiteral("xy"));
        if (QLatin1String(how) == QLatin1String("by key"))
            shoot(QStringLiteral("keys-editing"));

        // Tab goes on to Save, Shift+Tab back; Ctrl+Tab types a tab.
        QQuickItem* save = shown("saveButton");
        ASSERT_NE(save, nullptr);
        QTest::keyClick(popover, Qt::Key_Tab);
        EXPECT_EQ(popover->activeFocusItem(), save);
        QTest::keyClick(popover, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(editor->hasActiveFocus());
        EXPECT_EQ(pane().draft(), text + QStringLiteral("xy"));
        QTest::keyClick(popover, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(pane().draft(), text + QStringLiteral("xy\t"));
        EXPECT_TRUE(editor->hasActiveFocus());

        if (QLatin1String(how) == QLatin1String("by key")) {
            QQuickItem* cancel = shown("cancelButton");
            ASSERT_NE(cancel, nullptr);
            click(cancel);
        } else {
            QTest::keyClick(popover, Qt::Key_Tab);
            QTest::keyClick(popover, Qt::Key_Space);
        }
        EXPECT_FALSE(pane().editing());
        EXPECT_TRUE(QTest::qWaitFor([&] { return searchField()->hasActiveFocus(); }));
        QTest::keyClick(popover, Qt::Key_Space);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->preview()->isPreviewing(); }));
    }
    EXPECT_EQ(store->at(0).text.toString(), text + QStringLiteral("xy\t"));
}

// A collection renamed from its chip by the keyboard (Shift+F10, "Rename…", a new name, Return):
// the chip that had the keys is made anew, and the keys go to the chip of the new name, where the
// window's keys work (Down moves the selection).
TEST_F(PopoverKeysTest, AChipRenamedByKeyboardGivesTheKeysToItsNewChip)
{
    store->assign(store->at(1), QStringLiteral("Work"));
    QQuickWindow* popover = openWithSearchFocused();
    QQuickItem* work = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QQuickItem* chip : itemsNamed(popover->contentItem(), QStringLiteral("collectionChip")))
            if (chip->property("modelData").toMap().value(QStringLiteral("title")) == QStringLiteral("Work"))
                work = chip;
        return work != nullptr;
    }));
    work->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(popover, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(desktop.choose({QStringLiteral("Rename…")}));
    QQuickItem* field = shown("promptField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
    QTest::keyClick(popover, Qt::Key_A, Qt::ControlModifier);
    typeText(popover, QStringLiteral("Job"));
    QTest::keyClick(popover, Qt::Key_Return);
    ASSERT_FALSE(view->searchBars()->namePrompt());
    EXPECT_EQ(store->collections(), QStringList{QStringLiteral("Job")});

    QQuickItem* focused = keysOnAShownControl();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("collectionChip"));
    EXPECT_EQ(focused->property("modelData").toMap().value(QStringLiteral("title")), QStringLiteral("Job"));
    shoot(QStringLiteral("keys-chip-renamed"));
    const int before = view->list()->selectedRow();
    QTest::keyClick(popover, Qt::Key_Down);
    EXPECT_EQ(view->list()->selectedRow(), before + 1);
}

// Controls that hide while they have the keys hand them on to the screen's place for them: Ctrl+/
// and Ctrl+, (the search field hides with the main content) to the help's Done and the settings'
// page tab; "Show everything again" pressed by key to the search field. Typed keys then never land
// in a field that does not show.
TEST_F(PopoverKeysTest, KeysNeverStayOnAControlThatHid)
{
    QQuickWindow* popover = openWithSearchFocused();
    const auto openedByKeys = [&](Qt::Key key, const std::function<bool()>& shows, const char* keysOn) {
        SCOPED_TRACE(keysOn);
        QTest::keyClick(popover, key, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor(shows));
        QQuickItem* focused = keysOnAShownControl();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName(), QLatin1String(keysOn));
        typeText(popover, QStringLiteral("ab"));
        EXPECT_EQ(view->query()->query(), QString());
        QTest::keyClick(popover, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shows(); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return searchField()->hasActiveFocus(); }));
    };
    openedByKeys(
        Qt::Key_Slash, [&] { return view->route()->showHelp(); }, "doneButton");
    openedByKeys(
        Qt::Key_Comma, [&] { return view->route()->showSettings(); }, "settingsPageTab");

    view->similarSearch()->findSimilar(store->at(2));
    QQuickItem* close = shown("closeSimilar");
    ASSERT_NE(close, nullptr);
    close->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(popover, Qt::Key_Space);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return itemsNamed(popover->contentItem(), QStringLiteral("similarBar")).isEmpty(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return searchField()->hasActiveFocus(); }));
    typeText(popover, QStringLiteral("beta"));
    EXPECT_EQ(view->query()->query(), QStringLiteral("beta"));
}

// Return presses the header's focused button, as Space does, and never reaches the window's own
// Return (which pastes the selected entry); a page tab reached by Tab shows its focus ring.
TEST_F(PopoverKeysTest, ReturnPressesTheFocusedButtonAndPageTabsShowWhereTheKeysAre)
{
    QQuickWindow* popover = openWithSearchFocused();
    QQuickItem* help = shown("helpButton");
    ASSERT_NE(help, nullptr);
    help->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_TRUE(view->route()->showHelp());
    EXPECT_TRUE(chosen.isEmpty());
    QTest::keyClick(popover, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->route()->showHelp(); }));

    QQuickItem* settingsButton = shown("settingsButton");
    ASSERT_NE(settingsButton, nullptr);
    settingsButton->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(popover, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(view->route()->showSettings());
    EXPECT_TRUE(chosen.isEmpty());
    QQuickItem* tab = keysOnAShownControl();
    ASSERT_NE(tab, nullptr);
    QTest::keyClick(popover, Qt::Key_Tab);
    QTest::keyClick(popover, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(popover->activeFocusItem(), tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == tab; }))
        << "the page tab with the keys shows no focus ring";
    shoot(QStringLiteral("keys-page-tab"));
    QTest::keyClick(popover, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->route()->showSettings(); }));
}

// One control looks focused, the one with the keys, however it got them: the help's Done and the
// settings' page tab that Ctrl+/ and Ctrl+, hand them to (once their screen is made, without a
// Tab), a button given them in code. A text field shows them by its caret and border, with no ring.
// No button wears the style's highlighted border (the one its focus frame has): the preview's
// default, Paste, is filled instead.
TEST_F(PopoverKeysTest, TheRingIsAroundTheControlWithTheKeysHoweverItGotThem)
{
    QQuickWindow* popover = openWithSearchFocused();
    EXPECT_EQ(ringedControl(popover), nullptr);
    struct Opening {
        Qt::Key key;
        const char* keysOn;
    };
    for (const Opening& opening : {Opening{Qt::Key_Slash, "doneButton"}, Opening{Qt::Key_Comma, "settingsPageTab"}}) {
        const char* keysOn = opening.keysOn;
        const Qt::Key key = opening.key;
        SCOPED_TRACE(keysOn);
        QTest::keyClick(popover, key, Qt::ControlModifier);
        QQuickItem* focused = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            focused = popover->activeFocusItem();
            return focused && focused->objectName() == QLatin1String(keysOn);
        }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == focused; })) << "no ring around " << keysOn;
        shoot(QStringLiteral("keys-ring-%1").arg(QLatin1String(keysOn)));
        QTest::keyClick(popover, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return searchField()->hasActiveFocus(); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == nullptr; }));
    }
    QQuickItem* settingsButton = shown("settingsButton");
    ASSERT_NE(settingsButton, nullptr);
    settingsButton->forceActiveFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == settingsButton; }));

    searchField()->forceActiveFocus();
    QTest::keyClick(popover, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->preview()->isPreviewing(); }));
    QQuickItem* paste = shown("pasteButton");
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->property("prominent").toBool());
    EXPECT_FALSE(paste->property("highlighted").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == nullptr; }));
    shoot(QStringLiteral("keys-preview-default"));
}

// Left and Right on a tab go to the tab beside it and show its page, the keys and the ring with
// them: the page shown and the tab marked are the same (History and Snippets, the settings
// pages); at either end they do nothing.
TEST_F(PopoverKeysTest, ArrowsOnTheTabsShowThePageTheyMark)
{
    QQuickWindow* popover = openWithSearchFocused();
    QQuickItem* tabs = shown("tabControl");
    ASSERT_NE(tabs, nullptr);
    tabAt(tabs, 0)->forceActiveFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        WindowTypes::Tab shows;
        int marked;
    };
    for (const Step& step :
         {Step{Qt::Key_Right, WindowTypes::Tab::snippets, 1}, Step{Qt::Key_Right, WindowTypes::Tab::snippets, 1},
          Step{Qt::Key_Left, WindowTypes::Tab::history, 0}}) {
        QTest::keyClick(popover, step.key);
        EXPECT_EQ(view->route()->tab(), step.shows);
        EXPECT_EQ(markedTab(tabs), step.marked);
        EXPECT_EQ(popover->activeFocusItem(), tabAt(tabs, step.marked));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == tabAt(tabs, step.marked); }));
    }

    QTest::keyClick(popover, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return popover->activeFocusItem()
               && popover->activeFocusItem()->objectName() == QLatin1String("settingsPageTab");
    }));
    auto* screen = popover->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    QQuickItem* pages = shown("settingsPages");
    ASSERT_NE(pages, nullptr);
    QTest::keyClick(popover, Qt::Key_Left);
    EXPECT_EQ(screen->page(), WindowTypes::SettingsPage::general);
    QTest::keyClick(popover, Qt::Key_Right);
    QTest::keyClick(popover, Qt::Key_Right);
    EXPECT_EQ(screen->page(), WindowTypes::SettingsPage::privacy);
    EXPECT_EQ(markedTab(pages), int(WindowTypes::SettingsPage::privacy));
    EXPECT_EQ(popover->activeFocusItem(), tabAt(pages, int(WindowTypes::SettingsPage::privacy)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ringedControl(popover) == tabAt(pages, int(WindowTypes::SettingsPage::privacy)); }));
    shoot(QStringLiteral("keys-tabs-arrows"));
    QTest::keyClick(popover, Qt::Key_Escape);
}

// A collection chip chosen by keyboard (Return) keeps the keys, drawn with its ring, though the
// row makes its chips anew: a second Return leaves the filter on. The chip says it is the one on;
// Return never goes on to paste.
TEST_F(PopoverKeysTest, AChipChosenByKeyboardKeepsTheKeys)
{
    store->assign(store->at(1), QStringLiteral("Work"));
    QQuickWindow* popover = openWithSearchFocused();
    const auto chip = [&](const QString& title) -> QQuickItem* {
        for (QQuickItem* item : itemsNamed(popover->contentItem(), QStringLiteral("collectionChip")))
            if (item->property("modelData").toMap().value(QStringLiteral("title")) == title)
                return item;
        return nullptr;
    };
    const auto chipOn = [&] {
        for (const QVariant& c : view->searchBars()->chips())
            if (c.toMap().value(QStringLiteral("on")).toBool())
                return c.toMap().value(QStringLiteral("title")).toString();
        return QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip(QStringLiteral("Work")) != nullptr; }));
    chip(QStringLiteral("Work"))->forceActiveFocus(Qt::TabFocusReason);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        QTest::keyClick(popover, Qt::Key_Return);
        EXPECT_EQ(chipOn(), QStringLiteral("Work"));
        QQuickItem* focused = keysOnAShownControl();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused, chip(QStringLiteral("Work")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == chip(QStringLiteral("Work")); }));
        // One chip of the row is on, and a screen reader hears which.
        QAccessibleInterface* said = QAccessible::queryAccessibleInterface(chip(QStringLiteral("Work")));
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->role(), QAccessible::RadioButton);
        EXPECT_TRUE(said->state().checked);
    }
    EXPECT_TRUE(chosen.isEmpty()) << "Return on the chip went on to paste the selected entry";
    shoot(QStringLiteral("keys-chip-chosen"));
}

// A click on the search field's clear button leaves the caret in the field, wherever the keys were:
// the letters typed next are the new search. The button is no stop of the Tab key, and a screen
// reader is not told it can take the focus.
TEST_F(PopoverKeysTest, ClearingTheSearchLeavesTheCaretInTheField)
{
    QQuickWindow* popover = openWithSearchFocused();
    typeText(popover, QStringLiteral("beta"));
    QQuickItem* clear = shown("clearSearch");
    ASSERT_NE(clear, nullptr);
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(clear);
    ASSERT_NE(said, nullptr);
    EXPECT_FALSE(said->state().focusable);
    shown("settingsButton")->forceActiveFocus(Qt::TabFocusReason);
    click(clear);
    EXPECT_EQ(view->query()->query(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return searchField()->hasActiveFocus(); }));
    typeText(popover, QStringLiteral("al"));
    EXPECT_EQ(view->query()->query(), QStringLiteral("al"));
}

// A snippet's row holds the buttons the keys reach inside it (Edit, Delete): a screen reader finds
// them under the row, the focused one among them.
TEST_F(PopoverKeysTest, ASnippetRowsButtonsAreFoundUnderIt)
{
    Snippet sig;
    sig.keyword = QStringLiteral(";sig");
    sig.text = QStringLiteral("Best wishes");
    snippets.upsert(sig);
    QQuickWindow* popover = openWithSearchFocused();
    view->route()->setTab(WindowTypes::Tab::snippets);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QQuickItem* item : itemsNamed(popover->contentItem(), QStringLiteral("snippetRow")))
            if (item->property("keyword") == sig.keyword)
                row = item;
        return row != nullptr;
    }));
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(popover, Qt::Key_Tab);
    QQuickItem* edit = popover->activeFocusItem();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), QStringLiteral("edit"));
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(said, nullptr);
    QStringList parts;
    for (int i = 0; i < said->childCount(); ++i)
        parts << (said->child(i) ? said->child(i)->text(QAccessible::Name) : QString());
    EXPECT_EQ(parts, (QStringList{QStringLiteral("Edit snippet ;sig"), QStringLiteral("Delete snippet ;sig")}));
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(said->indexOfChild(focused), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringedControl(popover) == edit; }));
    shoot(QStringLiteral("keys-snippet-edit"));
}

// A long entry's text in the open preview is read to its end by keys, the keys in the search field:
// Page Down and Page Up scroll the preview's text box (Up and Down stay the list's).
TEST_F(PopoverKeysTest, PageDownScrollsTheOpenPreviewsText)
{
    QString text;
    for (int line = 1; line <= 60; ++line)
        text += QStringLiteral("Line %1 of a long entry\n").arg(line);
    insertText(text.trimmed(), 5);
    QQuickWindow* popover = openWithSearchFocused();
    QTest::keyClick(popover, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->preview()->isPreviewing(); }));
    QQuickItem* slot = shown("previewPane");
    ASSERT_NE(slot, nullptr);
    auto* pane = slot->property("item").value<QQuickItem*>();
    ASSERT_NE(pane, nullptr);
    QQuickItem* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        box = qobject_cast<QQuickItem*>(pane->property("scrolledByKeys").value<QObject*>());
        return box && box->property("contentHeight").toReal() > box->height();
    }));
    const auto at = [&] { return box->property("contentY").toReal(); };
    QTest::keyClick(popover, Qt::Key_PageDown);
    EXPECT_GT(at(), 0);
    QTest::keyClick(popover, Qt::Key_PageUp);
    EXPECT_EQ(at(), 0);
    EXPECT_TRUE(searchField()->hasActiveFocus());
    EXPECT_TRUE(view->preview()->isPreviewing());
}

TEST(PopoverKeysScale, DrawsTheKeysScreensAtTwiceTheScale)
{
    drawAgainAtTwiceTheScale(QStringLiteral("PopoverKeysTest.*"), QStringLiteral("popover-keys-page-tab@2x.png"));
}

} // namespace
} // namespace larkspan::test
