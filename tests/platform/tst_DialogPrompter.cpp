/*
 * Puts approval questions on screen through MessageBoxPrompter and answers them as a user would,
 * by clicking a button or closing the window. Each test asks, finds the visible window among the
 * application's top-level widgets, acts on it, and then waits for the callback to deliver the
 * answer. The callback writes into a local optional, which must outlive the question.
 */
#include "connector/ClientApprovalPrompt.h"
#include "platform/linux/MessageBoxPrompter.h"

#include "common/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

// Windows that still exist but are closed or hidden are skipped. The first match is returned, so
// only one visible window of type T should be open; a QMessageBox also matches QDialog, its base
// class.
template <typename T>
T* openWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

QPushButton* button(QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

TEST(MessageBoxPrompterTest, ApprovalQuestionWithPickListAndCheckBox)
{
    MessageBoxPrompter prompter;
    // The outer optional tells whether the callback has run and the inner one holds the decision,
    // so a refusal differs from no answer yet.
    std::optional<std::optional<APIApproval>> answer;
    ClientApprovalPrompt::ask(prompter, "Editor", QString("code (/usr/share/code/code)"), {"Work"},
                              [&](std::optional<APIApproval> a) { answer = a; });
    EXPECT_FALSE(answer);  // nothing waits inside ask()
    QDialog* box = openWindow<QDialog>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->findChild<QLabel*>("message")->text(), "Allow “Editor” to read your clipboard history?");
    auto* list = box->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(2), "Collection: Work");
    list->setCurrentIndex(2);
    ASSERT_NE(box->findChild<QCheckBox*>(), nullptr);
    box->findChild<QCheckBox*>()->setChecked(true);
    if (qEnvironmentVariableIsSet("LARKSPAN_DIALOG_PNG"))
        box->grab().save(qEnvironmentVariable("LARKSPAN_DIALOG_PNG"));
    button(box, "Allow for 1 Hour")->click();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    // The 3600 seconds come from the one-hour button, the collection from list entry 2, and true
    // from the check box.
    EXPECT_EQ(*answer, (APIApproval{3600, APIScope::collection("Work"), true}));
}

TEST(MessageBoxPrompterTest, ReadQuestionAndClosedApprovalWindow)
{
    MessageBoxPrompter prompter;
    std::optional<bool> allowed;
    ClientApprovalPrompt::askRead(prompter, "Editor", "your recent copies", 2, [&](bool ok) { allowed = ok; });
    QMessageBox* box = openWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Let “Editor” read 2 entries?");
    button(box, "Allow Once")->click();
    ASSERT_TRUE(test::waitUntil([&] { return allowed.has_value(); }));
    EXPECT_TRUE(*allowed);

    // Closing the approval window without a button refuses.
    std::optional<std::optional<APIApproval>> answer;
    ClientApprovalPrompt::ask(prompter, "Editor", std::nullopt, {}, [&](std::optional<APIApproval> a) { answer = a; });
    QDialog* dialog = openWindow<QDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->close();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}
