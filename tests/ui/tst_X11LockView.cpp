// The lock screen on the test display, saved as a PNG for a look (lock-view.png, and
// lock-view-message.png after a failed check, in the build folder; run with QT_SCALE_FACTOR=2 for
// the 2x look).
#include "privacy/LockManager.h"
#include "ui/LockViewController.h"
#include "ui/LockViewHost.h"

#include "AssistiveTechnologies.h"

#include "base/Clock.h"
#include "common/TestEnv.h"
#include "fakes/FakeAuthenticator.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>

namespace larkspan::test {
namespace {

TEST(LockViewX11, RendersWithTheFieldFocused)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    AppSettings settings(defaults, {});
    ManualClock clock;
    FakeAuthenticator authenticator;
    LockManager lock(settings, clock, &authenticator);
    settings.setRequireUnlock(true);
    lock.lockNow();
    LockViewController controller(lock);

    WindowManager windows;
    LockViewHost host(windows, controller);
    ASSERT_TRUE(host.view);
    host.window.show();
    host.window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return host.window.isExposed() && host.window.isActive(); }));
    QQuickItem* field = host.item("password");
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_GE(host.view->height(), 300);
    // Nothing is cut: every line fits the view's width.
    for (const char* name : {"headline", "explanation", "unlockButton"}) {
        QQuickItem* item = host.item(name);
        const QRectF box = item->mapRectToItem(host.view.get(), QRectF(0, 0, item->width(), item->height()));
        EXPECT_GE(box.left(), 0) << name;
        EXPECT_LE(box.right(), host.view->width()) << name;
    }
    typeText(&host.window, QStringLiteral("secret"));
    QTest::qWait(300);
    host.window.grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/lock-view.png"));

    QTest::keyClick(&host.window, Qt::Key_Return);
    authenticator.answer(Authenticator::Answer{Authenticator::Outcome::unavailable,
                                               {},
                                               QStringLiteral("PAM could not start the “login” service "
                                                              "(Critical error - immediate abort).")});
    QTest::qWait(300);
    host.window.resize(host.window.width(), int(host.view->implicitHeight()));
    host.view->setHeight(host.view->implicitHeight());
    QTest::qWait(200);
    host.window.grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/lock-view-message.png"));
}

// With a screen reader listening, the password field is a password edit that still has its name
// (Qt Quick withholds the name of such a field), and what is typed is in neither its name nor its
// description.
TEST(LockViewX11, ThePasswordFieldKeepsItsNameForAScreenReader)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    ASSERT_TRUE(assistiveTechnologiesOn()) << "assistive technologies did not come on (is at-spi2-core installed?)";
    ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    AppSettings settings(defaults, {});
    ManualClock clock;
    FakeAuthenticator authenticator;
    LockManager lock(settings, clock, &authenticator);
    settings.setRequireUnlock(true);
    lock.lockNow();
    LockViewController controller(lock);

    WindowManager windows;
    LockViewHost host(windows, controller);
    ASSERT_TRUE(host.view);
    host.window.show();
    host.window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return host.window.isExposed() && host.window.isActive(); }));
    QQuickItem* field = host.item("password");
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    typeText(&host.window, QStringLiteral("secret"));
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::EditableText);
    EXPECT_TRUE(spoken->state().passwordEdit);
    EXPECT_TRUE(spoken->state().focused);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Password"));
    EXPECT_FALSE(spoken->text(QAccessible::Description).contains(QStringLiteral("secret")));
}

} // namespace
} // namespace larkspan::test
