// What a screen reader hears of the windows, with assistive technologies on (the accessibility bus
// of the test session): an alert text is said as it shows and each time it changes; the lock
// screen built hidden with the popover never takes the focus (its password field would be the
// first thing said at every start, and the desktop's key watchers would take the user's window
// for a password field); moving through a list by keys says the row reached; a disclosure says
// whether it is open.
#include "AssistiveTechnologies.h"
#include "PopoverFixture.h"
#include "common/TestEnv.h"
#include "window/SettingsFakes.h"
#include "window/SettingsScreen.h"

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

// Of state changes, only those of the expanded state are recorded.
void record(QAccessibleEvent* event)
{
    if (!seen || event->type() != seenType)
        return;
    if (seenType == QAccessible::StateChanged
        && !static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().expanded)
        return;
    seen->append(event->object());
}

class ScreenReaderTest : public PopoverTest {
protected:
    ScreenReaderTest() { settingsScreen = true; }
    static void SetUpTestSuite() { active = assistiveTechnologiesOn(); }
    void adjustSettings(SettingsServices::Parts& parts) override { parts.apps = &apps; }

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
    FakeAppDirectory apps;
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

// Down and Up move the history's selection and the app picker's highlight while the keys stay in
// their search field: each move says the row reached (selected, by the name the tree gives it), as
// a screen reader follows it; a move that reaches no other row says nothing.
TEST_F(ScreenReaderTest, MovingThroughAListSaysTheRowReached)
{
    makeStore();
    for (const char* text : {"third entry", "second entry", "first entry"})
        insertText(QString::fromLatin1(text));
    apps.installed = {
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal")},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")},
    };
    openPopover();
    QQuickWindow* popover = window();
    ASSERT_TRUE(waitUntil([&] { return find(popover, "searchField")->hasActiveFocus(); }));
    // The row reached, once the list said it: its name.
    const auto said = [&](QQuickItem* list) {
        waitUntil([&] { return !events.isEmpty(); }, 3000);
        auto* current = list->property("currentItem").value<QQuickItem*>();
        EXPECT_EQ(events.value(events.size() - 1), current);
        QAccessibleInterface* row = current ? QAccessible::queryAccessibleInterface(current) : nullptr;
        const QString name = row && events.contains(current) ? row->text(QAccessible::Name) : QString();
        events.clear();
        return name;
    };

    QQuickItem* history = find(popover, "historyList");
    ASSERT_NE(history, nullptr);
    QAccessible::queryAccessibleInterface(history); // read, as a screen reader reads the window
    startRecording(QAccessible::SelectionAdd);
    QTest::keyClick(popover, Qt::Key_Down);
    EXPECT_TRUE(said(history).startsWith(QLatin1String("second entry, ")));
    QTest::keyClick(popover, Qt::Key_Down);
    EXPECT_TRUE(said(history).startsWith(QLatin1String("third entry, ")));
    QTest::keyClick(popover, Qt::Key_Up);
    EXPECT_TRUE(said(history).startsWith(QLatin1String("second entry, ")));
    stopRecording();

    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    SettingsScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = popover->findChild<SettingsScreen*>()) != nullptr; }));
    screen->press(QStringLiteral("addIgnoredApp"));
    QQuickItem* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        picker = find(popover, "appPickerList");
        return picker && find(popover, "appPickerSearch")->hasActiveFocus() && picker->property("count").toInt() == 2;
    }));
    QAccessible::queryAccessibleInterface(picker);
    startRecording(QAccessible::SelectionAdd);
    QTest::keyClick(popover, Qt::Key_Down);
    EXPECT_EQ(said(picker), QStringLiteral("Text Editor"));
    QTest::keyClick(popover, Qt::Key_Up);
    EXPECT_EQ(said(picker), QStringLiteral("Terminal"));
    QTest::keyClick(popover, Qt::Key_Up);
    QTest::qWait(100);
    EXPECT_TRUE(events.isEmpty()) << "a move that reached no other row was said";
    stopRecording();
    QTest::keyClick(popover, Qt::Key_Escape);
}

// The self-check's "Apps Larkspan looks for by name" is a disclosure: it says whether it is open
// (its triangle is no part of its name), and says so again when it opens.
TEST_F(ScreenReaderTest, ADisclosureSaysWhetherItIsOpen)
{
    openPopover();
    QQuickWindow* popover = window();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    QQuickItem* disclosure = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (disclosure = findItem(popover->contentItem(), QStringLiteral("selfCheckAppsDisclosure"))) != nullptr;
    }));
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(disclosure);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(QAccessible::Name), QStringLiteral("Apps Larkspan looks for by name"));
    EXPECT_TRUE(said->state().expandable);
    EXPECT_FALSE(said->state().expanded);
    EXPECT_TRUE(said->state().collapsed);
    disclosure->forceActiveFocus(Qt::TabFocusReason);
    startRecording(QAccessible::StateChanged);
    QTest::keyClick(popover, Qt::Key_Space);
    EXPECT_TRUE(said->state().expanded);
    EXPECT_FALSE(said->state().collapsed);
    EXPECT_TRUE(waitUntil([&] { return events.contains(disclosure); }));
    EXPECT_TRUE(waitUntil([&] { return ringedControl(popover) == disclosure; }));
}

} // namespace
} // namespace larkspan::test
