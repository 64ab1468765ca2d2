// What a screen reader hears of the windows, with assistive technologies on (the accessibility bus
// of the test session): an alert text is said as it shows and each time it changes, and the lock
// screen built hidden with the popover never takes the focus (its password field would be the
// first thing said at every start, and the desktop's key watchers would take the user's window
// for a password field).
#include "AssistiveTechnologies.h"
#include "PopoverFixture.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>

#include <memory>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// The events of one kind sent while a test looks, by the object they are about.
QList<QObject*>* seen = nullptr;
QAccessible::Event seenType = QAccessible::ObjectShow;

void record(QAccessibleEvent* event)
{
    if (seen && event->type() == seenType)
        seen->append(event->object());
}

class ScreenReaderTest : public PopoverTest {
protected:
    static void SetUpTestSuite() { active = assistiveTechnologiesOn(); }

    void SetUp() override
    {
        ASSERT_TRUE(active) << "assistive technologies did not come on (is at-spi2-core installed?)";
    }
    void TearDown() override { stopRecording(); }

    void startRecording(QAccessible::Event type)
    {
        seenType = type;
        seen = &events;
        previous = QAccessible::installUpdateHandler(&record);
    }
    void stopRecording()
    {
        if (seen) {
            QAccessible::installUpdateHandler(previous);
            seen = nullptr;
        }
    }

    static inline bool active = false;
    QList<QObject*> events;
    QAccessible::UpdateHandler previous = nullptr;
};

// An alert text is offered as an alert named by its sentence, and reported as showing when it
// shows and each time its sentence changes while it shows (a screen reader says an alert when it
// shows); not again for the same sentence, nor while it is empty or hidden.
TEST_F(ScreenReaderTest, AnAlertTextIsSaidAsItShowsAndChanges)
{
    QQmlComponent component(&windows.engine());
    component.setData(R"(
        import QtQuick
        import Larkspan
        Window {
            width: 300; height: 200
            AlertText { objectName: "alert"; width: 280; visible: false }
        })",
                      QUrl(u"qrc:/Larkspan/AlertForTest.qml"_s));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    QQuickItem* alert = window->findChild<QQuickItem*>(u"alert"_s);
    ASSERT_NE(alert, nullptr);
    startRecording(QAccessible::ObjectShow);
    // Each change is through once the event loop has come round.
    const auto timesSaid = [&] {
        QTest::qWait(20);
        return events.count(alert);
    };
    alert->setProperty("text", u"Ctrl+Alt+B is already used for Paste stack."_s);
    EXPECT_EQ(timesSaid(), 0); // hidden
    alert->setVisible(true);
    EXPECT_EQ(timesSaid(), 1);
    alert->setProperty("text", u"Include Ctrl, Alt or Super so it doesn't get in the way of typing."_s);
    EXPECT_EQ(timesSaid(), 2);
    alert->setProperty("text", u"Include Ctrl, Alt or Super so it doesn't get in the way of typing."_s);
    EXPECT_EQ(timesSaid(), 2);
    alert->setProperty("text", QString());
    EXPECT_EQ(timesSaid(), 2);
    alert->setProperty("text", u"Keyword needs at least 2 characters."_s);
    EXPECT_EQ(timesSaid(), 3);
    stopRecording();

    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(alert);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->role(), QAccessible::AlertMessage);
    EXPECT_EQ(said->text(QAccessible::Name), u"Keyword needs at least 2 characters."_s);
}

// Built with the popover and opened without a lock, the lock screen's password field never gets
// the focus; once the history locks with the window open, it does.
TEST_F(ScreenReaderTest, OnlyAShownLockScreenTakesTheFocus)
{
    makeStore();
    insertText(u"an entry"_s);
    startRecording(QAccessible::Focus);
    openPopover();
    QQuickItem* field = find(window(), "searchField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    QQuickItem* password = findItem(window()->contentItem(), u"password"_s);
    ASSERT_NE(password, nullptr);
    EXPECT_FALSE(password->hasFocus());
    EXPECT_FALSE(events.contains(password));

    settings.setRequireUnlock(true);
    lock.setIsLocked(true);
    EXPECT_TRUE(waitUntil([&] { return password->hasActiveFocus(); }));
    EXPECT_TRUE(waitUntil([&] { return events.contains(password); }));
}

} // namespace
} // namespace larkspan::test
