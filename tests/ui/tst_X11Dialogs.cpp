// The dialogs on the test display with its window manager: shown above other windows with the
// keyboard focus, texts shown as written, and the answer given by the button the user clicks.
#include "ui/DialogDriver.h"
#include "ui/QmlPrompter.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace larkspan::test {
namespace {

TEST(QmlPrompterX11, ShowsPlainTextAndAnswersWithTheButtonIndex)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    WindowManager windows;
    QmlPrompter prompter(windows);
    int answer = -2;
    Prompter::Alert alert;
    alert.message = QStringLiteral("Check this before you paste it into <b>Terminal</b>");
    alert.informativeText = QStringLiteral("• <img src=x> a headline");
    alert.buttons = {QStringLiteral("Don't paste"), QStringLiteral("Paste anyway")};
    prompter.ask(alert, [&](int button) { answer = button; });
    EXPECT_EQ(answer, -2);  // no nested event loop: the answer comes later

    QQuickWindow* dialog = openWindow(windows);
    ASSERT_NE(dialog, nullptr);
    // The window manager gives the new dialog the focus.
    ASSERT_TRUE(waitUntil([&] { return dialog->isExposed() && QGuiApplication::focusWindow() == dialog; }));
    for (QQuickItem* item : allItems(dialog)) {
        if (item->inherits("QQuickText") && item->property("text").toString().contains(QLatin1Char('<'))) {
            EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText))
                << item->property("text").toString().toStdString();
        }
    }
    EXPECT_EQ(textOf(dialog, QStringLiteral("message")), alert.message);
    click(buttonNamed(dialog, QStringLiteral("Paste anyway")));
    EXPECT_TRUE(waitUntil([&] { return answer == 1; }));
}

} // namespace
} // namespace larkspan::test
