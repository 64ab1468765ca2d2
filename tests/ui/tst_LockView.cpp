// The lock screen offscreen: its controller over the lock with an authenticator the test answers,
// and the view working it as a user would (focus in the field, Return submits, the field emptied
// after a failure, what the check said shown as plain text).
#include "privacy/LockManager.h"
#include "ui/LockViewController.h"
#include "ui/LockViewHost.h"

#include "base/Clock.h"
#include "common/TestEnv.h"
#include "fakes/FakeAuthenticator.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include <sys/prctl.h>

namespace larkspan::test {
namespace {

using Outcome = Authenticator::Outcome;

class LockViewTest : public ::testing::Test {
protected:
    LockViewTest()
        : defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {}),
          lock(settings, clock, &authenticator), controller(lock)
    {
        settings.setRequireUnlock(true);
        lock.lockNow();
    }

    ScopedHome home;
    DefaultsStore defaults;
    AppSettings settings;
    ManualClock clock;
    FakeAuthenticator authenticator;
    LockManager lock;
    LockViewController controller;
};

TEST_F(LockViewTest, ControllerMessagesForEachAnswer)
{
    struct Row {
        Authenticator::Answer answer;
        QString message;
        bool problem;
        bool locked;
    };
    const Row rows[] = {
        {{Outcome::failed, {}, {}}, LockViewController::wrongPasswordText(), false, true},
        {{Outcome::failed, {QStringLiteral("Account locked for 10 minutes")}, {}},
         QStringLiteral("Account locked for 10 minutes"),
         false,
         true},
        {{Outcome::unavailable, {}, QStringLiteral("PAM could not start the “login” service (x).")},
         QStringLiteral("Larkspan can't check your password, so the history stays locked. PAM could not start the "
                        "“login” service (x)."),
         true,
         true},
        {{Outcome::passed, {}, {}}, QString(), false, false},
    };
    for (const Row& row : rows) {
        QSignalSpy cleared(&controller, &LockViewController::clearPassword);
        controller.unlock(QStringLiteral("typed"));
        EXPECT_TRUE(controller.isAuthenticating());
        controller.unlock(QStringLiteral("again")); // a second press while checking: nothing
        EXPECT_EQ(authenticator.waiting(), 1);
        ASSERT_TRUE(authenticator.answer(row.answer));
        EXPECT_FALSE(controller.isAuthenticating());
        EXPECT_EQ(controller.message(), row.message);
        EXPECT_EQ(controller.messageIsProblem(), row.problem);
        EXPECT_EQ(controller.isLocked(), row.locked);
        EXPECT_EQ(cleared.size(), 1);
    }
    // An empty field asks nothing; a new lock starts without the old message.
    lock.lockNow();
    controller.unlock(QString());
    EXPECT_EQ(authenticator.waiting(), 0);
    controller.unlock(QStringLiteral("wrong"));
    authenticator.answer(Outcome::failed);
    EXPECT_FALSE(controller.message().isEmpty());
    lock.lockNow();
    EXPECT_TRUE(controller.message().isEmpty());
}

TEST_F(LockViewTest, ViewFocusesTheFieldSubmitsWithReturnAndClearsAfterFailure)
{
    WindowManager windows;
    LockViewHost host(windows, controller);
    ASSERT_TRUE(host.view);
    host.window.show();
    host.window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return host.window.isExposed(); }));
    QQuickItem* field = host.item("password");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_EQ(host.item("headline")->property("text").toString(), QStringLiteral("Larkspan is locked"));
    EXPECT_EQ(host.item("explanation")->property("text").toString(),
              QStringLiteral("Use your login password to see your clipboard history."));
    EXPECT_EQ(host.item("unlockButton")->property("text").toString(), QStringLiteral("Unlock"));
    EXPECT_FALSE(host.item("message")->isVisible());

    typeText(&host.window, QStringLiteral("hunter2"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("*******")); // placeholders only
    QTest::keyClick(&host.window, Qt::Key_Return);
    ASSERT_EQ(authenticator.waiting(), 1);
    EXPECT_EQ(authenticator.passwords.last(), "hunter2");
    EXPECT_TRUE(field->property("text").toString().isEmpty()); // taken out at once
    EXPECT_FALSE(host.item("unlockButton")->isEnabled());
    EXPECT_FALSE(field->isEnabled());

    // PAM's message shows as plain text; the field is empty and has the focus again.
    authenticator.answer(Authenticator::Answer{Outcome::failed, {QStringLiteral("<b>Sorry</b>")}, {}});
    EXPECT_TRUE(field->property("text").toString().isEmpty());
    EXPECT_TRUE(host.item("unlockButton")->isEnabled());
    EXPECT_TRUE(host.item("message")->isVisible());
    EXPECT_EQ(host.item("message")->property("text").toString(), QStringLiteral("<b>Sorry</b>"));
    EXPECT_EQ(host.item("message")->property("textFormat").toInt(), int(Qt::PlainText));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));

    // The button checks too; a pass opens the lock.
    typeText(&host.window, QStringLiteral("right"));
    QMetaObject::invokeMethod(host.item("unlockButton"), "clicked");
    ASSERT_EQ(authenticator.waiting(), 1);
    EXPECT_EQ(authenticator.passwords.last(), "right");
    authenticator.answer(Outcome::passed);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(field->property("text").toString().isEmpty());
}

// The password never rests in the field (nor in its undo history): the controller takes every
// key, paste and input-method text, and the process cannot be dumped meanwhile.
TEST_F(LockViewTest, ThePasswordIsKeptOutOfTheField)
{
    WindowManager windows;
    LockViewHost host(windows, controller);
    ASSERT_TRUE(host.view);
    host.window.show();
    host.window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return host.window.isExposed(); }));
    QQuickItem* field = host.item("password");
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);

    typeText(&host.window, QStringLiteral("abcx"));
    QTest::keyClick(&host.window, Qt::Key_Backspace);
    typeText(&host.window, QStringLiteral("d"));
    // Undo, select-all and cut find nothing of it.
    QTest::keyClick(&host.window, Qt::Key_Z, Qt::ControlModifier);
    QMetaObject::invokeMethod(field, "undo");
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("****"));
    QGuiApplication::clipboard()->setText(QStringLiteral("-pasted"));
    QTest::keyClick(&host.window, Qt::Key_V, Qt::ControlModifier);
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u00fc"));
    QCoreApplication::sendEvent(field, &composed);
    EXPECT_EQ(controller.typedLength(), 12);
    EXPECT_EQ(field->property("text").toString(), QString(12, u'*'));
    QTest::keyClick(&host.window, Qt::Key_Return);
    ASSERT_EQ(authenticator.waiting(), 1);
    EXPECT_EQ(authenticator.passwords.last(), "abcd-pasted\xc3\xbc");
    EXPECT_EQ(controller.typedLength(), 0);
    authenticator.answer(Outcome::failed);
    EXPECT_TRUE(field->property("text").toString().isEmpty());
}

} // namespace
} // namespace larkspan::test
