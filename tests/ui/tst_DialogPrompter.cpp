// The connector's two questions in the application's own dialogs (offscreen): the registration
// question with its pick list and check box, the per-read question, and every way of ending them
// other than an Allow button counting as "no".
#include "connector/ClientApprovalPrompt.h"
#include "ui/DialogDriver.h"
#include "ui/QmlPrompter.h"
#include "ui/WindowManager.h"

#include "common/TestEnv.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;
using namespace Qt::StringLiterals;

namespace {

// The tests put a question through ClientApprovalPrompt, which shows it by way of the QmlPrompter
// as a window of the WindowManager, and then act on that window as a user would. The answer comes
// back later through a callback that writes into a local optional. Each test therefore asks,
// fetches the open window, ends it, and waits for the optional to fill before reading it.
class DialogPrompterTest : public ::testing::Test {
protected:
    WindowManager windows;
    // Built from `windows`, so it has to be declared after it; it is also destroyed first.
    QmlPrompter prompter{windows};
};

TEST_F(DialogPrompterTest, ApprovalQuestionWithPickListAndCheckBox)
{
    // Two levels: the outer optional is empty until the callback has run, the inner one is empty
    // when the answer was a refusal. One level could not tell "no" from "not answered yet".
    std::optional<std::optional<APIApproval>> answer;
    ClientApprovalPrompt::ask(prompter, u"Editor"_s, u"code (/usr/share/code/code)"_s, {u"Work"_s},
                              [&](std::optional<APIApproval> a) { answer = a; });
    EXPECT_FALSE(answer); // nothing waits inside ask()
    QQuickWindow* box = openWindow(windows);
    ASSERT_TRUE(ready(box));
    EXPECT_EQ(textOf(box, u"message"_s), u"Allow “Editor” to read your clipboard history?"_s);
    EXPECT_TRUE(textOf(box, u"informativeText"_s).endsWith(u"\n\nAsked from: code (/usr/share/code/code)"_s));
    // The list comparison is also one of order: the refusal comes first, then the shorter and the
    // longer permission.
    EXPECT_EQ(dialogButtonTexts(box), (QStringList{u"Don't Allow"_s, u"Allow for 1 Hour"_s, u"Allow for 30 Days"_s}));
    EXPECT_EQ(textOf(box, u"choiceLabel"_s), u"What it can see:"_s);
    QQuickItem* list = findItem(box, u"choiceList"_s);
    ASSERT_NE(list, nullptr);
    // One collection was passed in and the list has three rows, so two are there without any
    // collection; "Work" is the last, at index 2.
    ASSERT_EQ(list->property("count").toInt(), 3);
    QString third;
    // If the call by name failed, `third` would stay empty and the comparison below would fail.
    QMetaObject::invokeMethod(list, "textAt", Q_RETURN_ARG(QString, third), Q_ARG(int, 2));
    EXPECT_EQ(third, u"Collection: Work"_s);
    list->setProperty("currentIndex", 2);
    QQuickItem* check = findItem(box, u"checkBox"_s);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->property("text").toString(), u"Ask me every time it reads"_s);
    click(check);
    EXPECT_TRUE(check->property("checked").toBool());
    // Taken after the pick and the tick, so the picture shows both, and before the click that ends
    // the dialog.
    if (qEnvironmentVariableIsSet("LARKSPAN_DIALOG_PNG"))
        box->grabWindow().save(qEnvironmentVariable("LARKSPAN_DIALOG_PNG"));
    click(buttonNamed(box, u"Allow for 1 Hour"_s));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // Each part comes from a different control: 3600 seconds from the 1 Hour button, the
    // collection from row 2, and true from the ticked box.
    EXPECT_EQ(*answer, (APIApproval{3600, APIScope::collection(u"Work"_s), true}));
}

TEST_F(DialogPrompterTest, ReadQuestionAndClosedApprovalWindow)
{
    std::optional<bool> allowed;
    ClientApprovalPrompt::askRead(prompter, u"Editor"_s, u"your recent copies"_s, 2, [&](bool ok) { allowed = ok; });
    QQuickWindow* box = openWindow(windows);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box, u"message"_s), u"Let “Editor” read 2 entries?"_s);
    EXPECT_EQ(dialogButtonTexts(box), (QStringList{u"Don't Allow"_s, u"Allow Once"_s}));
    click(buttonNamed(box, u"Allow Once"_s));
    ASSERT_TRUE(waitUntil([&] { return allowed.has_value(); }));
    EXPECT_TRUE(*allowed);

    // Closing the approval window without a button refuses.
    std::optional<std::optional<APIApproval>> answer;
    // Asked with neither a source nor collections, the smallest form of the question.
    ClientApprovalPrompt::ask(prompter, u"Editor"_s, std::nullopt, {},
                              [&](std::optional<APIApproval> a) { answer = a; });
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_NE(dialog, nullptr);
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // The wait has shown that the callback ran, so nullopt here is the inner optional: a refusal
    // that was delivered.
    EXPECT_EQ(*answer, std::nullopt);
}

// "Don't Allow" is the default: Enter refuses, as do Escape and the button itself.
TEST_F(DialogPrompterTest, EveryEndingButAnAllowButtonRefuses)
{
    // Each ending takes the window as its argument because it is used twice per round, on the
    // approval question and on the read question.
    const std::pair<const char*, std::function<void(QQuickWindow*)>> endings[] = {
        {"Enter", [](QQuickWindow* box) { pressKey(box, Qt::Key_Return); }},
        {"Escape", [](QQuickWindow* box) { pressKey(box, Qt::Key_Escape); }},
        {"Don't Allow", [](QQuickWindow* box) { click(buttonNamed(box, u"Don't Allow"_s)); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        std::optional<std::optional<APIApproval>> answer;
        ClientApprovalPrompt::ask(prompter, u"Editor"_s, std::nullopt, {u"Work"_s},
                                  [&](std::optional<APIApproval> a) { answer = a; });
        QQuickWindow* box = openWindow(windows);
        ASSERT_TRUE(ready(box));
        // A collection is picked first, so that a choice made in the list is shown not to count as
        // permission when the dialog ends without an Allow button.
        findItem(box, u"choiceList"_s)->setProperty("currentIndex", 2);
        end(box);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        // The answer can arrive while the window is still listed. Waiting for the list to empty
        // leaves openWindow() only the next question's window to find.
        ASSERT_TRUE(waitUntil([&] { return windows.windows().isEmpty(); }));

        std::optional<bool> allowed;
        ClientApprovalPrompt::askRead(prompter, u"Editor"_s, u"your recent copies"_s, 1,
                                      [&](bool ok) { allowed = ok; });
        box = openWindow(windows);
        ASSERT_TRUE(ready(box));
        end(box);
        ASSERT_TRUE(waitUntil([&] { return allowed.has_value(); }));
        // `allowed` holds a value by now, so this is an explicit false and not a callback that
        // never came.
        EXPECT_FALSE(*allowed);
        ASSERT_TRUE(waitUntil([&] { return windows.windows().isEmpty(); }));
    }
}

} // namespace
