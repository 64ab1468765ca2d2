#include "connector/ClientApprovalPrompt.h"
#include "platform/linux/DialogPrompter.h"

#include "common/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

QDialog* openQuestion()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "larkspanQuestion" && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

} // namespace

TEST(DialogPrompterTest, ApprovalDialogAnswersWithoutBlocking)
{
    DialogPrompter prompter;
    QObject context;
    std::optional<std::optional<APIApproval>> answer;
    ClientApprovalPrompt::ask(prompter, &context, "Editor", QString("code (/usr/share/code/code)"), {"Work"},
                              [&](std::optional<APIApproval> a) { answer = a; });
    // ask() has returned: nothing waits inside it.
    EXPECT_FALSE(answer);
    QDialog* dialog = openQuestion();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("message")->text(), "Allow “Editor” to read your clipboard history?");
    auto* choices = dialog->findChild<QComboBox*>("choices");
    ASSERT_EQ(choices->count(), 3);
    EXPECT_EQ(choices->itemText(2), "Collection: Work");
    choices->setCurrentIndex(2);
    dialog->findChild<QCheckBox*>("checkBox")->setChecked(true);
    if (qEnvironmentVariableIsSet("LARKSPAN_DIALOG_PNG"))
        dialog->grab().save(qEnvironmentVariable("LARKSPAN_DIALOG_PNG"));
    dialog->findChild<QPushButton*>("button1")->click();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, (APIApproval{3600, APIScope::collection("Work"), true}));
}

TEST(DialogPrompterTest, ClosingTheWindowRefuses)
{
    DialogPrompter prompter;
    QObject context;
    std::optional<bool> allowed;
    ClientApprovalPrompt::askRead(prompter, &context, "Editor", "your recent copies", 2, [&](bool ok) { allowed = ok; });
    QDialog* dialog = openQuestion();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("message")->text(), "Let “Editor” read 2 entries?");
    EXPECT_EQ(dialog->findChild<QComboBox*>("choices"), nullptr);
    dialog->close();
    ASSERT_TRUE(test::waitUntil([&] { return allowed.has_value(); }));
    EXPECT_FALSE(*allowed);
}
