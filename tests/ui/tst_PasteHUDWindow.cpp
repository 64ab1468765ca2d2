// The floating notice's window, rendered offscreen: it is made through the window manager on the
// first notice, shows and hides with the notice, never takes the focus, sits at the top right,
// carries the buttons the notice asks for, and is saved as a PNG (paste-hud.png in the build
// folder) for a look.
#include "pasting/PasteHUD.h"
#include "ui/PasteHUDWindow.h"
#include "ui/WindowManager.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <memory>

namespace larkspan::test {
namespace {

QQuickItem* item(QQuickWindow* window, const char* name)
{
    static QQuickItem none;
    QQuickItem* found = window->findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found ? found : &none;
}

TEST(PasteHUDWindow, FollowsTheNoticeAndNeverTakesFocus)
{
    WindowManager windows;
    QStringList copied;
    PasteHUD hud([&](const QString& t) { copied << t; }, [](const QString&, const std::optional<QString>&) {},
                 [](const QByteArray&) {});
    PasteHUDWindow view(hud, windows);
    EXPECT_EQ(view.window(), nullptr);
    EXPECT_FALSE(windows.hasEngine()); // nothing is built before the first notice

    MaskedPasteInfo info =
        MaskedPasteInfo::masked(QStringLiteral("1 email, 2 phone numbers"), QStringLiteral("jane@example.org"));
    info.targetBundleID = QStringLiteral("claude");
    hud.show(info, 8);
    QQuickWindow* window = view.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(windows.hasEngine());
    EXPECT_EQ(windows.windows(), QList<QQuickWindow*>{window});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(waitUntil([&] { return window->width() > 100; }));
    EXPECT_TRUE(item(window, "replaceButton")->isVisible());
    EXPECT_TRUE(item(window, "copyButton")->isVisible());
    EXPECT_FALSE(item(window, "actionButton")->isVisible());
    EXPECT_EQ(item(window, "headline")->property("text").toString(), QStringLiteral("Masked 1 email, 2 phone numbers"));
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->x() + window->width(), free.right() + 1 - 16);
    EXPECT_EQ(window->y(), free.top() + 8);

    QTest::qWait(300);
    const QImage shot = window->grabWindow();
    EXPECT_FALSE(shot.isNull());
    shot.save(QStringLiteral(LARKSPAN_BINARY_DIR "/paste-hud.png"));

    // A notice with an action only.
    MaskedPasteInfo restore = MaskedPasteInfo::plain(QStringLiteral("Copied 2 hidden private details"));
    restore.action = MaskedPasteInfo::Action{QStringLiteral("Restore"), [] {}};
    hud.show(restore, 8);
    EXPECT_FALSE(item(window, "replaceButton")->isVisible());
    EXPECT_FALSE(item(window, "copyButton")->isVisible());
    EXPECT_TRUE(item(window, "actionButton")->isVisible());
    QTest::qWait(300);
    window->grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/paste-hud-action.png"));

    hud.hide();
    EXPECT_FALSE(window->isVisible());

    // The next notice reuses the window.
    hud.show(restore, 8);
    EXPECT_EQ(view.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windows.windows().size(), 1);
}

TEST(PasteHUDWindow, ButtonsReachTheNoticeAndNeverHoldTheFocus)
{
    WindowManager windows;
    QStringList copied;
    PasteHUD hud([&](const QString& t) { copied << t; }, [](const QString&, const std::optional<QString>&) {},
                 [](const QByteArray&) {});
    PasteHUDWindow view(hud, windows);
    hud.show(MaskedPasteInfo::masked(QStringLiteral("1 email"), QStringLiteral("jane@example.org")), 8);
    QQuickWindow* window = view.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed() && window->width() > 100; }));
    QQuickItem* copy = item(window, "copyButton");
    ASSERT_TRUE(waitUntil([&] { return copy->width() > 0; }));
    const QPointF centre = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_EQ(copied, QStringList{QStringLiteral("jane@example.org")});
    EXPECT_FALSE(hud.isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(copy->hasActiveFocus());
}

} // namespace
} // namespace larkspan::test
