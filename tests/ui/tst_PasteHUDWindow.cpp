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

// Where the notice goes on a 1920 × 1080 screen with a 300 × 40 notice: the top right corner
// unless that covers the tray icon or the pointer; then below the tray, or another corner.
TEST(PasteHUDWindow, PlacementCoversNeitherTheTrayNorThePointer)
{
    const QRect free(0, 0, 1920, 1080);
    const QSize size(300, 40);
    const QPoint topRight(1920 - 300 - 16, 8);
    const QPoint farPointer(600, 600);
    struct Case {
        const char* name;
        QRect tray;
        QPoint pointer;
        QPoint expected;
    };
    const Case cases[] = {
        {"no tray known", QRect(), farPointer, topRight},
        {"tray at the bottom right", QRect(1890, 1050, 24, 24), farPointer, topRight},
        {"tray in the top right corner", QRect(1890, 2, 24, 24), farPointer, QPoint(topRight.x(), 2 + 24 + 8)},
        {"pointer on the notice's place", QRect(), QPoint(1700, 20), QPoint(topRight.x(), 1080 - 40 - 8)},
        {"pointer just below the tray", QRect(1890, 2, 24, 24), QPoint(1800, 50), QPoint(topRight.x(), 1080 - 40 - 8)},
        {"tray top right, pointer bottom right", QRect(1890, 2, 24, 24), QPoint(1800, 1060),
         QPoint(topRight.x(), 2 + 24 + 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = PasteHUDWindow::placement(free, size, c.tray, c.pointer);
        EXPECT_EQ(at, c.expected);
        const QRect frame(at, size);
        EXPECT_TRUE(free.contains(frame));
        if (c.tray.isValid()) {
            EXPECT_FALSE(frame.intersects(c.tray));
        }
        EXPECT_FALSE(frame.contains(c.pointer));
    }
    // A screen with no room anywhere keeps the top right corner.
    EXPECT_EQ(PasteHUDWindow::placement(QRect(0, 0, 320, 60), size, QRect(290, 0, 24, 24), QPoint(100, 30)),
              QPoint(320 - 300 - 16, 8));
}

} // namespace
} // namespace larkspan::test
