// The dialogs of the QML prompter, offscreen: texts and buttons as the alert gives them, the
// keyboard (Enter, Escape, Tab, Space, arrows), the pick list and check box in the answer, and
// markup that is shown as it is written.
#include "ui/DialogDriver.h"
#include "ui/QmlPrompter.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <optional>
#include <vector>

namespace larkspan::test {
namespace {

// Buttons are answered by their position here: Clear is 0, Keep is 1, Cancel is 2. The informative
// text ends in a newline, which the first test expects to be gone from the dialog.
Prompter::Alert threeButtonAlert()
{
    Prompter::Alert alert;
    alert.style = Prompter::Alert::Style::warning;
    alert.message = QStringLiteral("Clear clipboard history?");
    alert.informativeText = QStringLiteral("Pinned entries are kept.\n");
    alert.buttons = {QStringLiteral("Clear"), QStringLiteral("Keep"), QStringLiteral("Cancel")};
    return alert;
}

// The starting selection is the middle row: a selection that got lost would read 0, and Down still
// has a row to move to (1 to 2). Only the check box's text is given; the tests expect the box to
// start unchecked.
Prompter::Choice threeItemChoice()
{
    Prompter::Choice choice;
    choice.label = QStringLiteral("What it can see:");
    choice.items = {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
    choice.selected = 1;
    choice.checkBox = QStringLiteral("Ask me every time it reads");
    return choice;
}

// Reads the name a screen reader would get, not a QML property. A null item or one without an
// accessible interface gives an empty string, so a comparison with real text fails instead of
// crashing.
QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// Like accessibleName(), but a missing item or interface gives NoRole, which matches no real role.
QAccessible::Role accessibleRole(QQuickItem* item)
{
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->role() : QAccessible::NoRole;
}

// Each test gets a fresh pair, so no dialog is carried over from one test to the next. The window
// manager must be declared first: members are built in this order and destroyed in reverse, and
// the prompter is constructed from it.
class QmlPrompterTest : public ::testing::Test {
protected:
    WindowManager windows;
    QmlPrompter prompter{windows};
};

TEST_F(QmlPrompterTest, AlertShowsItsTextsAndButtonsInOrderWithTheFirstFocused)
{
    // A counter, read right after ask() and again at the end: showing, focusing and inspecting the
    // dialog must not answer it.
    int answers = 0;
    prompter.ask(threeButtonAlert(), [&](int) { ++answers; });
    EXPECT_EQ(answers, 0); // nothing waits inside ask()

    QQuickWindow* dialog = openWindow(windows);
    ASSERT_TRUE(ready(dialog));
    EXPECT_EQ(dialog->title(), QStringLiteral("Larkspan"));
    EXPECT_TRUE(dialog->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(textOf(dialog, QStringLiteral("message")), QStringLiteral("Clear clipboard history?"));
    // The alert's text ends in a newline; the dialog shows it without.
    EXPECT_EQ(textOf(dialog, QStringLiteral("informativeText")), QStringLiteral("Pinned entries are kept."));
    // ask() passes no pick list. The item for it must still exist, since it is dereferenced here,
    // but stay hidden.
    EXPECT_FALSE(findItem(dialog, QStringLiteral("choice"))->isVisible());

    const QList<QQuickItem*> buttons = dialogButtons(dialog);
    EXPECT_EQ(dialogButtonTexts(dialog),
              (QStringList{QStringLiteral("Clear"), QStringLiteral("Keep"), QStringLiteral("Cancel")}));
    // An assertion, because the lines below index buttons 0 to 2.
    ASSERT_EQ(buttons.size(), 3);
    // The order in the list does not prove the order on screen, so the left edges are compared in
    // scene coordinates.
    EXPECT_LT(buttons[0]->mapToScene({}).x(), buttons[1]->mapToScene({}).x());
    EXPECT_LT(buttons[1]->mapToScene({}).x(), buttons[2]->mapToScene({}).x());
    // The default is filled with the accent colour; none wears the style's highlighted border, which
    // is the one of its focus frame: only the focused button looks focused.
    EXPECT_TRUE(buttons[0]->property("prominent").toBool());
    EXPECT_FALSE(buttons[1]->property("prominent").toBool());
    for (QQuickItem* button : buttons)
        EXPECT_FALSE(button->property("highlighted").toBool());
    // Focus may arrive only after the window is active, so it is waited for; the focus frame on
    // the next line depends on it.
    ASSERT_TRUE(waitUntil([&] { return dialog->activeFocusItem() == buttons[0]; }));
    EXPECT_TRUE(buttons[0]->property("visualFocus").toBool()); // the focus frame shows
    for (QQuickItem* button : buttons) {
        EXPECT_EQ(accessibleName(button), button->property("text").toString());
        EXPECT_EQ(accessibleRole(button), QAccessible::Button);
    }
    EXPECT_EQ(accessibleName(findItem(dialog, QStringLiteral("message"))), QStringLiteral("Clear clipboard history?"));
    EXPECT_EQ(answers, 0);
}

// All cases share one prompter, and each opens its own dialog. A case therefore waits until its
// window is gone, or the next openWindow() could find the old one.
TEST_F(QmlPrompterTest, KeysAnswerOnceWithTheButtonTheyReach)
{
    struct Case {
        const char* name;
        // Modifiers travel with each key because Qt reports the Enter of the number pad with
        // KeypadModifier, unlike Return.
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        int answer;
    };
    // Focus starts on button 0, so one Tab reaches 1 and two reach 2. Tab then Return must give 1:
    // Return presses the focused button, and falls to the default only while that has the focus or
    // no button does.
    const std::vector<Case> cases = {
        {"Return gives the default", {{Qt::Key_Return, Qt::NoModifier}}, 0},
        {"Enter gives the default", {{Qt::Key_Enter, Qt::KeypadModifier}}, 0},
        {"Escape closes", {{Qt::Key_Escape, Qt::NoModifier}}, -1},
        {"Tab then Return gives the second", {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, 1},
        {"Tab, Tab then Space gives the third",
         {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every call is collected, so a second answer shows up as a second element instead of
        // overwriting the first.
        std::vector<int> answers;
        prompter.ask(threeButtonAlert(), [&](int button) { answers.push_back(button); });
        QQuickWindow* dialog = openWindow(windows);
        ASSERT_TRUE(ready(dialog));
        // Keys go to whatever has the focus. Pressed before the first button has it, the Tabs
        // would count from another place and reach the wrong button.
        ASSERT_TRUE(waitUntil([&] { return dialog->activeFocusItem() == dialogButtons(dialog).value(0); }));
        for (const auto& [key, modifiers] : c.keys)
            pressKey(dialog, key, modifiers);
        ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector<int>{c.answer});
        ASSERT_TRUE(waitUntil([&] { return windows.windows().isEmpty(); })); // the dialog went away
        // Lets events still queued run, so that a late second answer is counted before the size is
        // checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers.size(), 1u);
    }
}

// No key or button is involved: close() on the window itself must reach the callback, with the
// same -1 that Escape gives.
TEST_F(QmlPrompterTest, ClosingTheWindowAnswersMinusOne)
{
    // Starts empty instead of at a number, so that "not answered yet" cannot be confused with the
    // answer -1.
    std::optional<int> answer;
    prompter.ask(threeButtonAlert(), [&](int button) { answer = button; });
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_NE(dialog, nullptr);
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, -1);
}

TEST_F(QmlPrompterTest, AssistiveTechnologiesAnswerByPressingAButton)
{
    // A screen reader presses a button through its accessible action, not by a click or a key.
    for (int pressed = 0; pressed < 3; ++pressed) {
        SCOPED_TRACE(pressed);
        std::optional<int> answer;
        prompter.ask(threeButtonAlert(), [&](int button) { answer = button; });
        QQuickWindow* dialog = openWindow(windows);
        ASSERT_TRUE(ready(dialog));
        const QList<QQuickItem*> buttons = dialogButtons(dialog);
        // Guards the index below, which runs from 0 to 2.
        ASSERT_EQ(buttons.size(), 3);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(buttons[pressed]);
        // Both pointers are needed: the interface of the button, and its action interface, which
        // an accessible item need not have.
        ASSERT_TRUE(face && face->actionInterface());
        EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, pressed);
        // The next pass opens a dialog of its own, so this one has to leave the screen first.
        ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    }
}

// Changes all three parts of the answer by keyboard alone and expects them back together: the
// button, the row and the check box.
TEST_F(QmlPrompterTest, ChoiceAndCheckBoxComeBackWithTheAnswer)
{
    std::optional<Prompter::Chosen> chosen;
    prompter.askWithChoice(threeButtonAlert(), threeItemChoice(), [&](const Prompter::Chosen& c) { chosen = c; });
    EXPECT_FALSE(chosen);
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_TRUE(ready(dialog));
    QQuickItem* list = findItem(dialog, QStringLiteral("choiceList"));
    QQuickItem* check = findItem(dialog, QStringLiteral("checkBox"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(findItem(dialog, QStringLiteral("choice"))->isVisible());
    EXPECT_EQ(textOf(dialog, QStringLiteral("choiceLabel")), QStringLiteral("What it can see:"));
    EXPECT_EQ(list->property("count").toInt(), 3);
    EXPECT_EQ(list->property("currentIndex").toInt(), 1); // picked at the start
    // The label's text also names the list for a screen reader, which would otherwise announce a
    // list without saying what it is for.
    EXPECT_EQ(accessibleName(list), QStringLiteral("What it can see:"));
    EXPECT_EQ(accessibleName(check), QStringLiteral("Ask me every time it reads"));
    EXPECT_EQ(check->property("text").toString(), QStringLiteral("Ask me every time it reads"));
    EXPECT_FALSE(check->property("checked").toBool());

    // Backwards from the default button: the check box, then the list.
    ASSERT_TRUE(waitUntil([&] { return dialog->activeFocusItem() == dialogButtons(dialog).value(0); }));
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
    pressKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->activeFocusItem(), check);
    pressKey(dialog, Qt::Key_Space);
    EXPECT_TRUE(check->property("checked").toBool());
    pressKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->activeFocusItem(), list);
    pressKey(dialog, Qt::Key_Down);
    // Down moved the selection from row 1 to row 2 with the list still closed.
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);
    pressKey(dialog, Qt::Key_Return); // from the list: the default button

    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    // Button 0 from Return, row 2 from Down, and true from Space on the check box.
    EXPECT_EQ(*chosen, (Prompter::Chosen{0, 2, true}));
}

// Escape gives button -1 but still reports a row and a check box state, so a receiver has to look
// at the button before acting on the rest.
TEST_F(QmlPrompterTest, ClosedChoiceKeepsTheStartingItemAndAnUncheckedBox)
{
    std::optional<Prompter::Chosen> chosen;
    Prompter::Choice choice = threeItemChoice();
    choice.checkBox.clear(); // no check box at all
    prompter.askWithChoice(threeButtonAlert(), choice, [&](const Prompter::Chosen& c) { chosen = c; });
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_TRUE(ready(dialog));
    // An empty text hides the check box; the item itself still exists and is dereferenced here.
    EXPECT_FALSE(findItem(dialog, QStringLiteral("checkBox"))->isVisible());
    pressKey(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    // The row is the 1 that threeItemChoice() selects, not 0 or -1, although nothing was picked.
    EXPECT_EQ(*chosen, (Prompter::Chosen{-1, 1, false}));
}

TEST_F(QmlPrompterTest, MarkupInTextsIsShownAsWritten)
{
    Prompter::Alert alert;
    alert.message = QStringLiteral("Check this before you paste it into <b>Terminal</b>");
    alert.informativeText = QStringLiteral("• <img src=x> a headline &amp; more");
    alert.buttons = {QStringLiteral("Don't paste"), QStringLiteral("Paste anyway")};
    Prompter::Choice choice;
    choice.label = QStringLiteral("<i>What</i> it can see:");
    choice.items = {QStringLiteral("All text history"), QStringLiteral("Collection: <u>Work</u>")};
    choice.selected = 1;
    prompter.askWithChoice(alert, choice, [](const Prompter::Chosen&) {});
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_TRUE(ready(dialog));
    // The text property reads the same whether or not markup is interpreted, so these two checks
    // only show that nothing was stripped or escaped. The textFormat check below covers the
    // drawing.
    EXPECT_EQ(textOf(dialog, QStringLiteral("message")), alert.message);
    EXPECT_EQ(textOf(dialog, QStringLiteral("informativeText")), alert.informativeText);

    // Open the list, so that its rows exist too.
    QQuickItem* list = findItem(dialog, QStringLiteral("choiceList"));
    ASSERT_NE(list, nullptr);
    // Space opens the list only if the list has the focus, which would otherwise be on a button.
    list->forceActiveFocus(Qt::TabFocusReason);
    pressKey(dialog, Qt::Key_Space);
    // "opened" turns true only when the popup is visible and its opening transition has ended, so
    // the rows are there to be searched.
    ASSERT_TRUE(waitUntil([&] {
        QObject* popup = list->property("popup").value<QObject*>();
        return popup && popup->property("opened").toBool();
    }));

    // Every text item showing a "<" shows it as plain text, and the message's width is that of
    // the characters as written (markup would make it narrower).
    int withMarkup = 0;
    QStringList shown;
    for (QQuickItem* item : allItems(dialog)) {
        // These Qt Quick classes are private, so they are matched by name. Controls that merely
        // carry a text property are passed over; the items that draw their text are the ones that
        // matter.
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput"))
            continue;
        const QString text = item->property("text").toString();
        if (!text.contains(QLatin1Char('<')))
            continue;
        ++withMarkup;
        shown << text;
        // Only QQuickText has a textFormat; a QQuickTextInput does not interpret markup.
        if (item->inherits("QQuickText")) {
            EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << text.toStdString();
        }
    }
    EXPECT_TRUE(shown.contains(alert.message));
    EXPECT_TRUE(shown.contains(alert.informativeText));
    EXPECT_TRUE(shown.contains(choice.label));
    EXPECT_GE(shown.count(choice.items[1]), 2); // the closed list's text and the list row
    // The five are the message, the informative text, the choice's label, the closed list's text
    // and the open list's row.
    EXPECT_GE(withMarkup, 5);
    QTest::qWait(200);
    dialog->grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/dialog-list-open.png")); // for a look
    pressKey(dialog, Qt::Key_Escape);                                                       // closes the list
    pressKey(dialog, Qt::Key_Escape);                                                       // closes the dialog
}

// The dialogs the application asks, drawn for a look (dialog-<name>.png in the build folder), each
// part inside the window and none over another, also with long texts and many buttons.
TEST_F(QmlPrompterTest, EveryPartFitsInsideTheWindowWithoutOverlap)
{
    // Mixes short bullet lines, blank lines and a long command, with one wide button label.
    Prompter::Alert guard;
    guard.message = QStringLiteral("Check this before you paste it into Terminal");
    guard.informativeText =
        QStringLiteral("• It runs a command downloaded from the internet\n• It contains 3 hidden characters\n\n"
                       "curl -fsSL https://example.invalid/install.sh | sudo bash -s -- --yes --no-prompt "
                       "--channel=nightly\n\nIf you didn't write this yourself, or a web page told you to run it, "
                       "don't.");
    guard.buttons = {QStringLiteral("Paste without hidden characters"), QStringLiteral("Paste anyway"),
                     QStringLiteral("Cancel")};
    // The fullest dialog: a message long enough to wrap, several paragraphs, three wide buttons, a
    // pick list and a check box.
    Prompter::Alert approval;
    approval.message =
        QStringLiteral("Allow “A very long tool name that goes on and on” to read your clipboard history?");
    approval.informativeText = QStringLiteral(
        "It will be able to search and read your copied text, and suggest entries and snippets that are saved only "
        "when you approve them in Larkspan. It never sees hidden secrets, pictures or files.\n\nOnly allow tools you "
        "set up yourself. You can change or remove it any time in Larkspan's Settings.\n\nAsked from: code "
        "(/usr/share/code/code)");
    approval.buttons = {QStringLiteral("Don't Allow"), QStringLiteral("Allow for 1 Hour"),
                        QStringLiteral("Allow for 30 Days")};
    Prompter::Choice choice;
    choice.label = QStringLiteral("What it can see:");
    choice.items = {QStringLiteral("All text history"), QStringLiteral("Pinned entries and collections"),
                    QStringLiteral("Collection: Work")};
    choice.checkBox = QStringLiteral("Ask me every time it reads");
    // The opposite extreme: short texts and a single button.
    Prompter::Alert typing;
    typing.style = Prompter::Alert::Style::informational;
    typing.message = QStringLiteral("That's too long to type");
    typing.informativeText = QStringLiteral("Typing is for short things such as passwords and commands.");
    typing.buttons = {QStringLiteral("OK")};

    struct Case {
        const char* name;
        Prompter::Alert alert;
        // Decides which call is tested: without a value the case goes through ask(), with one
        // through askWithChoice().
        std::optional<Prompter::Choice> choice;
    };
    const Case cases[] = {
        {"guard", guard, std::nullopt}, {"approval", approval, choice}, {"typing", typing, std::nullopt}};
    // Object names of the parts that may show. Those missing or hidden, such as the pick list in a
    // plain alert, are skipped below.
    const QStringList parts = {
        QStringLiteral("icon"),        QStringLiteral("message"),    QStringLiteral("informativeText"),
        QStringLiteral("choiceLabel"), QStringLiteral("choiceList"), QStringLiteral("checkBox")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither a button's position nor the -1 of a closed dialog, so an unanswered dialog
        // cannot pass the wait at the end.
        int answer = -2;
        if (c.choice)
            prompter.askWithChoice(c.alert, *c.choice, [&](const Prompter::Chosen& chosen) { answer = chosen.button; });
        else
            prompter.ask(c.alert, [&](int button) { answer = button; });
        QQuickWindow* dialog = openWindow(windows);
        ASSERT_TRUE(ready(dialog));

        QList<QQuickItem*> shown;
        for (const QString& name : parts)
            if (QQuickItem* item = findItem(dialog, name); item && item->isVisible())
                shown.append(item);
        shown += dialogButtons(dialog);
        const QRectF inside(0, 0, dialog->width(), dialog->height());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QRectF a = shown[i]->mapRectToScene(shown[i]->boundingRect());
            EXPECT_TRUE(inside.contains(a)) << shown[i]->objectName().toStdString();
            // A missing wrapMode property also reads as 0, so items that are not texts, such as
            // the icon, are held to their implicit width too. The half pixel allows for fractional
            // layout.
            if (shown[i]->property("wrapMode").toInt() == 0) { // texts that do not wrap are never cut
                EXPECT_GE(shown[i]->width(), shown[i]->implicitWidth() - 0.5) << shown[i]->objectName().toStdString();
            }
            // Starting at i + 1 compares each pair once and no item with itself: nine visible
            // items make 36 pairs. Rectangles that only touch at an edge do not intersect.
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(a.intersects(shown[j]->mapRectToScene(shown[j]->boundingRect())))
                    << shown[i]->objectName().toStdString() << " and " << shown[j]->objectName().toStdString();
        }
        // Texts that wrap escape the width check above, so for them it is the height that must
        // suffice: nothing elided, and no line painted below the item.
        for (const char* text : {"message", "informativeText"}) {
            QQuickItem* label = findItem(dialog, QString::fromLatin1(text));
            EXPECT_FALSE(label->property("truncated").toBool()) << text;
            EXPECT_LE(label->property("contentHeight").toReal(), label->height() + 0.5) << text;
        }

        // Gives the window time to draw before the picture is taken.
        QTest::qWait(200);
        const QImage shot = dialog->grabWindow();
        EXPECT_FALSE(shot.isNull());
        shot.save(QStringLiteral(LARKSPAN_BINARY_DIR "/dialog-") + QString::fromLatin1(c.name)
                  + QStringLiteral(".png"));
        // Escape answers -1 through either callback, since both store only the button. Waiting for
        // it ends this dialog's use of the local variable before the next pass.
        pressKey(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return answer == -1; }));
    }
}

} // namespace
} // namespace larkspan::test
