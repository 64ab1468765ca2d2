// The keys in the popover, offscreen, as a keyboard user goes: editing in the preview takes them
// and Save and Cancel give them back; a chip renamed by its menu gives them to its new chip; they
// never stay on a control that hid (help and settings opened by their keys, the similar listing
// closed); Return presses the focused button; Tab leaves the editor; a page tab shows where the
// keys are.
#include "PopoverFixture.h"
#include "window/SimilarSearch.h"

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
    QQuickItem* ring = itemsNamed(tab, QStringLiteral("focusRing")).value(0);
    EXPECT_NE(ring, nullptr) << "the page tab with the keys shows no focus ring";
    shoot(QStringLiteral("keys-page-tab"));
    QTest::keyClick(popover, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->route()->showSettings(); }));
}

TEST(PopoverKeysScale, DrawsTheKeysScreensAtTwiceTheScale)
{
    drawAgainAtTwiceTheScale(QStringLiteral("PopoverKeysTest.*"), QStringLiteral("popover-keys-page-tab@2x.png"));
}

} // namespace
} // namespace larkspan::test
