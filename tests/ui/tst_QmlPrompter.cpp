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

#include <optional>
#include <vector>

namespace larkspan::test {
namespace {

Prompter::Alert threeButtonAlert()
{
    Prompter::Alert alert;
    alert.style = Prompter::Alert::Style::warning;
    alert.message = QStringLiteral("Clear clipboard history?");
    alert.informativeText = QStringLiteral("Pinned entries are kept.\n");
    alert.buttons = {QStringLiteral("Clear"), QStringLiteral("Keep"), QStringLiteral("Cancel")};
    return alert;
}

Prompter::Choice threeItemChoice()
{
    Prompter::Choice choice;
    choice.label = QStringLiteral("What it can see:");
    choice.items = {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
    choice.selected = 1;
    choice.checkBox = QStringLiteral("Ask me every time it reads");
    return choice;
}

QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QQuickItem* item)
{
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->role() : QAccessible::NoRole;
}

class QmlPrompterTest : public ::testing::Test {
protected:
    WindowManager windows;
    QmlPrompter prompter{windows};
};

TEST_F(QmlPrompterTest, AlertShowsItsTextsAndButtonsInOrderWithTheFirstFocused)
{
    int answers = 0;
    prompter.ask(threeButtonAlert(), [&](int) { ++answers; });
    EXPECT_EQ(answers, 0);  // nothing waits inside ask()

    QQuickWindow* dialog = openWindow(windows);
    ASSERT_TRUE(ready(dialog));
    EXPECT_EQ(dialog->title(), QStringLiteral("Larkspan"));
    EXPECT_TRUE(dialog->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(textOf(dialog, QStringLiteral("message")), QStringLiteral("Clear clipboard history?"));
    EXPECT_EQ(textOf(dialog, QStringLiteral("informativeText")), QStringLiteral("Pinned entries are kept."));
    EXPECT_FALSE(findItem(dialog, QStringLiteral("choice"))->isVisible());

    const QList<QQuickItem*> buttons = dialogButtons(dialog);
    EXPECT_EQ(dialogButtonTexts(dialog),
              (QStringList{QStringLiteral("Clear"), QStringLiteral("Keep"), QStringLiteral("Cancel")}));
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_LT(buttons[0]->mapToScene({}).x(), buttons[1]->mapToScene({}).x());
    EXPECT_LT(buttons[1]->mapToScene({}).x(), buttons[2]->mapToScene({}).x());
    EXPECT_TRUE(buttons[0]->property("highlighted").toBool());
    EXPECT_FALSE(buttons[1]->property("highlighted").toBool());
    ASSERT_TRUE(waitUntil([&] { return dialog->activeFocusItem() == buttons[0]; }));
    EXPECT_TRUE(buttons[0]->property("visualFocus").toBool());  // the focus frame shows
    for (QQuickItem* button : buttons) {
        EXPECT_EQ(accessibleName(button), button->property("text").toString());
        EXPECT_EQ(accessibleRole(button), QAccessible::Button);
    }
    EXPECT_EQ(accessibleName(findItem(dialog, QStringLiteral("message"))), QStringLiteral("Clear clipboard history?"));
    EXPECT_EQ(answers, 0);
}

TEST_F(QmlPrompterTest, KeysAnswerOnceWithTheButtonTheyReach)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        int answer;
    };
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
        std::vector<int> answers;
        prompter.ask(threeButtonAlert(), [&](int button) { answers.push_back(button); });
        QQuickWindow* dialog = openWindow(windows);
        ASSERT_TRUE(ready(dialog));
        ASSERT_TRUE(waitUntil([&] { return dialog->activeFocusItem() == dialogButtons(dialog).value(0); }));
        for (const auto& [key, modifiers] : c.keys)
            pressKey(dialog, key, modifiers);
        ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector<int>{c.answer});
        ASSERT_TRUE(waitUntil([&] { return windows.windows().isEmpty(); }));  // the dialog went away
        QCoreApplication::processEvents();
        EXPECT_EQ(answers.size(), 1u);
    }
}

TEST_F(QmlPrompterTest, ClosingTheWindowAnswersMinusOne)
{
    std::optional<int> answer;
    prompter.ask(threeButtonAlert(), [&](int button) { answer = button; });
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_NE(dialog, nullptr);
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, -1);
}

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
    EXPECT_EQ(list->property("currentIndex").toInt(), 1);  // picked at the start
    EXPECT_EQ(accessibleName(list), QStringLiteral("What it can see:"));
    EXPECT_EQ(accessibleName(check), QStringLiteral("Ask me every time it reads"));
    EXPECT_EQ(check->property("text").toString(), QStringLiteral("Ask me every time it reads"));
    EXPECT_FALSE(check->property("checked").toBool());

    // Backwards from the default button: the check box, then the list.
    ASSERT_TRUE(waitUntil([&] { return dialog->activeFocusItem() == dialogButtons(dialog).value(0); }));
    pressKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->activeFocusItem(), check);
    pressKey(dialog, Qt::Key_Space);
    EXPECT_TRUE(check->property("checked").toBool());
    pressKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->activeFocusItem(), list);
    pressKey(dialog, Qt::Key_Down);
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);
    pressKey(dialog, Qt::Key_Return);  // from the list: the default button

    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, (Prompter::Chosen{0, 2, true}));
}

TEST_F(QmlPrompterTest, ClosedChoiceKeepsTheStartingItemAndAnUncheckedBox)
{
    std::optional<Prompter::Chosen> chosen;
    Prompter::Choice choice = threeItemChoice();
    choice.checkBox.clear();  // no check box at all
    prompter.askWithChoice(threeButtonAlert(), choice, [&](const Prompter::Chosen& c) { chosen = c; });
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_TRUE(ready(dialog));
    EXPECT_FALSE(findItem(dialog, QStringLiteral("checkBox"))->isVisible());
    pressKey(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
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
    EXPECT_EQ(textOf(dialog, QStringLiteral("message")), alert.message);
    EXPECT_EQ(textOf(dialog, QStringLiteral("informativeText")), alert.informativeText);

    // Open the list, so that its rows exist too.
    QQuickItem* list = findItem(dialog, QStringLiteral("choiceList"));
    ASSERT_NE(list, nullptr);
    list->forceActiveFocus(Qt::TabFocusReason);
    pressKey(dialog, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        QObject* popup = list->property("popup").value<QObject*>();
        return popup && popup->property("opened").toBool();
    }));

    // Every text item showing a "<" shows it as plain text, and the message's width is that of
    // the characters as written (markup would make it narrower).
    int withMarkup = 0;
    QStringList shown;
    for (QQuickItem* item : allItems(dialog)) {
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput"))
            continue;
        const QString text = item->property("text").toString();
        if (!text.contains(QLatin1Char('<')))
            continue;
        ++withMarkup;
        shown << text;
        if (item->inherits("QQuickText")) {
            EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << text.toStdString();
        }
    }
    EXPECT_TRUE(shown.contains(alert.message));
    EXPECT_TRUE(shown.contains(alert.informativeText));
    EXPECT_TRUE(shown.contains(choice.label));
    EXPECT_GE(shown.count(choice.items[1]), 2);  // the closed list's text and the list row
    EXPECT_GE(withMarkup, 5);
    pressKey(dialog, Qt::Key_Escape);  // closes the list
    pressKey(dialog, Qt::Key_Escape);  // closes the dialog
}

} // namespace
} // namespace larkspan::test
