// The dialogs on the test display with its window manager: shown above other windows with the
// keyboard focus, texts shown as written, and the answer given by the button the user clicks.
#include "pasting/PasteHUD.h"
#include "ui/DialogDriver.h"
#include "ui/PasteHUDWindow.h"
#include "ui/QmlPrompter.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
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
    EXPECT_EQ(answer, -2); // no nested event loop: the answer comes later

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

// Asked while the popover (a window that stays above others) has the keys: the question shows
// above it with the keys, and once answered the keys are back in the popover.
TEST(QmlPrompterX11, AQuestionAskedFromTheWindowOnTopShowsAboveItAndGivesTheKeysBack)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    QWindow popover;
    popover.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popover.setGeometry(200, 60, 900, 640);
    popover.show();
    popover.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &popover; }));

    WindowManager windows;
    QmlPrompter prompter(windows);
    int answer = -2;
    Prompter::Alert alert;
    alert.message = QStringLiteral("Delete the collection?");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
    prompter.ask(alert, [&](int button) { answer = button; });
    QQuickWindow* dialog = openWindow(windows);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->isExposed() && QGuiApplication::focusWindow() == dialog; }));
    click(buttonNamed(dialog, QStringLiteral("Delete")));
    EXPECT_TRUE(waitUntil([&] { return answer == 1; }));
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &popover; }))
        << "the keys did not come back to the popover";
}

// The floating notice over another window: the other window keeps the keyboard focus while the
// notice shows and while its buttons are clicked.
TEST(PasteHUDWindowX11, TheFocusStaysWithTheWindowTheUserWorksIn)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    QWindow work;
    work.setTitle(QStringLiteral("work"));
    work.resize(300, 200);
    work.show();
    work.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &work; }));

    WindowManager windows;
    QStringList copied;
    PasteHUD hud([&](const QString& t) { copied << t; }, [](const QString&, const std::optional<QString>&) {},
                 [](const QByteArray&) {});
    PasteHUDWindow view(hud, windows);
    hud.show(MaskedPasteInfo::masked(QStringLiteral("1 email"), QStringLiteral("jane@example.org")), 8);
    QQuickWindow* notice = view.window();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(waitUntil([&] { return notice->isExposed() && notice->width() > 100; }));
    QTest::qWait(300); // time for a window manager that would move the focus
    EXPECT_EQ(QGuiApplication::focusWindow(), &work);

    // A real click through the X server, which a window manager sees too.
    QQuickItem* copy = findItem(notice, QStringLiteral("copyButton"));
    ASSERT_NE(copy, nullptr);
    const QPoint at = notice->mapToGlobal(copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(waitUntil([&] { return !copied.isEmpty(); }));
    EXPECT_EQ(copied, QStringList{QStringLiteral("jane@example.org")});
    QTest::qWait(300);
    EXPECT_EQ(QGuiApplication::focusWindow(), &work);
}

} // namespace
} // namespace larkspan::test
