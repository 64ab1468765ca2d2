// What a screen reader gets of the windows' buttons, with assistive technologies on (the
// accessibility bus of the test session): the disabled state while a button or an item holding it
// is disabled, and a press through the accessibility interface that clicks the button as a person
// would (a switch toggles, a tab only turns on, a button's action is triggered, a disabled or hidden
// button does nothing), while everything else stays as Qt Quick describes it.
#include "ui/WindowManager.h"

#include "AssistiveTechnologies.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// The state changes sent while a test looks.
std::vector<std::pair<QObject*, QAccessible::State>>* seenChanges = nullptr;

void recordChange(QAccessibleEvent* event)
{
    if (seenChanges && event->type() == QAccessible::StateChanged)
        seenChanges->emplace_back(event->object(), static_cast<QAccessibleStateChangeEvent*>(event)->changedStates());
}

class ButtonAccessibleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { active = assistiveTechnologiesOn(); }

    void SetUp() override
    {
        ASSERT_TRUE(active) << "assistive technologies did not come on (is at-spi2-core installed?)";
        QQmlComponent component(&windows.engine());
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            Window {
                width: 400; height: 500
                property int clicks: 0
                property int toggles: 0
                property int actions: 0
                Column {
                    Button { objectName: "plain"; text: "Save"; onClicked: clicks++ }
                    Button { objectName: "off"; text: "Paste"; enabled: false; onClicked: clicks++ }
                    Item {
                        objectName: "holder"
                        width: 200; height: 40
                        enabled: false
                        Button { objectName: "held"; text: "Merge"; onClicked: clicks++ }
                    }
                    Button { objectName: "hidden"; text: "Hidden"; visible: false; onClicked: clicks++ }
                    Switch { objectName: "switch"; text: "Quick paste"; onToggled: toggles++ }
                    Switch { objectName: "offSwitch"; text: "Sound"; enabled: false; onToggled: toggles++ }
                    Button { objectName: "acting"; action: Action { text: "Pin"; onTriggered: actions++ } }
                    TabBar {
                        TabButton { objectName: "first"; text: "History" }
                        TabButton { objectName: "second"; text: "Snippets" }
                    }
                }
            })",
                          QUrl(u"qrc:/Larkspan/ButtonAccessibleForTest.qml"_s));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    }

    QQuickItem* item(const char* name) const { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QAccessibleInterface* face(const char* name) const
    {
        QQuickItem* found = item(name);
        EXPECT_NE(found, nullptr) << name;
        return found ? QAccessible::queryAccessibleInterface(found) : nullptr;
    }
    void perform(const char* name, const QString& action) const
    {
        QAccessibleInterface* f = face(name);
        ASSERT_TRUE(f && f->actionInterface()) << name;
        EXPECT_TRUE(f->actionInterface()->actionNames().contains(action)) << name;
        f->actionInterface()->doAction(action);
    }
    int count(const char* name) const { return window->property(name).toInt(); }

    static inline bool active = false;
    WindowManager windows;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(ButtonAccessibleTest, ButtonsReportTheDisabledStateWhileTheyOrWhatHoldsThemIsDisabled)
{
    struct Case {
        const char* object;
        bool disabled;
    };
    const Case cases[] = {
        {"plain", false}, {"off", true}, {"held", true}, {"switch", false}, {"offSwitch", true}, {"second", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        QAccessibleInterface* f = face(c.object);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->state().disabled, c.disabled);
    }

    // Turned off and on later (itself, or what holds it): the state follows, and the change is told.
    std::vector<std::pair<QObject*, QAccessible::State>> changes;
    seenChanges = &changes;
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(&recordChange);
    item("plain")->setEnabled(false);
    item("holder")->setEnabled(true);
    QAccessible::installUpdateHandler(before);
    seenChanges = nullptr;
    EXPECT_TRUE(face("plain")->state().disabled);
    EXPECT_FALSE(face("held")->state().disabled);
    const auto told = [&](const char* name) {
        return std::any_of(changes.begin(), changes.end(),
                           [&](const auto& change) { return change.first == item(name) && change.second.disabled; });
    };
    EXPECT_TRUE(told("plain"));
    EXPECT_TRUE(told("held"));
}

TEST_F(ButtonAccessibleTest, EverythingElseIsAsQtQuickDescribesIt)
{
    struct Case {
        const char* object;
        QString name;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {"plain", u"Save"_s, QAccessible::Button},           {"held", u"Merge"_s, QAccessible::Button},
        {"switch", u"Quick paste"_s, QAccessible::CheckBox}, {"acting", u"Pin"_s, QAccessible::Button},
        {"second", u"Snippets"_s, QAccessible::PageTab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        QAccessibleInterface* f = face(c.object);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->object(), item(c.object));
        EXPECT_EQ(f->text(QAccessible::Name), c.name);
        EXPECT_EQ(f->role(), c.role);
        EXPECT_EQ(f->childCount(), 0); // the label inside is not read separately
        EXPECT_FALSE(f->state().invisible);
        // Its place in the tree: a child of the nearest described ancestor, which lists it.
        QAccessibleInterface* up = f->parent();
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->child(up->indexOfChild(f)), f);
        // Where it is on the screen (to the pixel: Qt Quick rounds its size down).
        const QRectF scene = item(c.object)->mapRectToScene(QRectF(QPointF(), item(c.object)->size()));
        const QRect expected(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
        const QRect r = f->rect();
        EXPECT_EQ(r.topLeft(), expected.topLeft());
        EXPECT_LE(std::abs(r.width() - expected.width()) + std::abs(r.height() - expected.height()), 2);
    }
    EXPECT_TRUE(face("hidden")->state().invisible);
    EXPECT_TRUE(face("switch")->state().checkable);
}

TEST_F(ButtonAccessibleTest, PressingThroughTheAccessibilityInterfaceClicksAsAPersonWould)
{
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    perform("plain", press);
    EXPECT_EQ(count("clicks"), 1);
    for (const char* idle : {"off", "held", "hidden"}) { // disabled, held by a disabled item, hidden: nothing
        perform(idle, press);
        EXPECT_EQ(count("clicks"), 1) << idle;
    }
    perform("acting", press);
    EXPECT_EQ(count("actions"), 1);

    perform("switch", toggle);
    EXPECT_TRUE(item("switch")->property("checked").toBool());
    EXPECT_TRUE(face("switch")->state().checked);
    perform("switch", press);
    EXPECT_FALSE(item("switch")->property("checked").toBool());
    EXPECT_EQ(count("toggles"), 2);
    perform("offSwitch", toggle);
    EXPECT_FALSE(item("offSwitch")->property("checked").toBool());
    EXPECT_EQ(count("toggles"), 2);

    // A tab turns on and its neighbour off; pressing the tab that is on leaves it on.
    perform("second", press);
    EXPECT_TRUE(item("second")->property("checked").toBool());
    EXPECT_FALSE(item("first")->property("checked").toBool());
    perform("second", press);
    EXPECT_TRUE(item("second")->property("checked").toBool());
}

} // namespace
} // namespace larkspan::test
