// What a screen reader gets of the windows' buttons: their disabled state while disabled, and a
// press through the accessibility interface that clicks them as a person would (a checkable
// button toggles, a tab only turns on, a disabled button does nothing).
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// Each test gets its own QML window, built by SetUp on the WindowManager's engine, and looks its
// controls up by object name. Presses go in through QAccessible interfaces, and what came of them
// is read back from the QML side, as the controls' properties and as counters kept on the window.
// The helpers use the window without checking it, so they work only once SetUp has succeeded.
class ButtonAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQmlComponent component(&windows.engine());
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            Window {
                width: 300; height: 200
                property int clicks: 0
                property int toggles: 0
                Column {
                    Button { objectName: "plain"; text: "Save"; onClicked: clicks++ }
                    Button { objectName: "named"; text: "\u2715"; Accessible.name: "Close"; onClicked: clicks++ }
                    Button { objectName: "off"; text: "Paste"; enabled: false; onClicked: clicks++ }
                    Switch { objectName: "switch"; text: "Quick paste"; onToggled: toggles++ }
                    TabBar {
                        TabButton { objectName: "first"; text: "History" }
                        TabButton { objectName: "second"; text: "Snippets" }
                    }
                }
            })",
                          QUrl(u"qrc:/Larkspan/ButtonAccessibleForTest.qml"_s));
        // A failed create() gives null, which the cast passes on. The fatal assertion after it
        // then prints the QML errors and keeps the test body from running.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        window->show();
    }

    QQuickItem* item(const char* name) const { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    // The interface belongs to Qt's accessibility cache, so callers must not delete it. A missing
    // item is reported by name and gives null.
    QAccessibleInterface* face(const char* name) const
    {
        QQuickItem* found = item(name);
        EXPECT_NE(found, nullptr) << name;
        return found ? QAccessible::queryAccessibleInterface(found) : nullptr;
    }
    // A property the window doesn't have also reads as 0.
    int count(const char* name) const { return window->property(name).toInt(); }

    // Declared before `window` so that it is destroyed after it: the QML objects go while their
    // engine still exists.
    WindowManager windows;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(ButtonAccessibleTest, ButtonsAreOneElementWithTheirNameRoleAndState)
{
    struct Case {
        const char* object;
        QString name;
        QAccessible::Role role;
        bool disabled;
    };
    // "named" shows a glyph, so its expected name can only come from Accessible.name, not from its
    // text.
    const Case cases[] = {
        {"plain", u"Save"_s, QAccessible::Button, false},
        {"named", u"Close"_s, QAccessible::Button, false},
        {"off", u"Paste"_s, QAccessible::Button, true},
        {"switch", u"Quick paste"_s, QAccessible::CheckBox, false},
        {"second", u"Snippets"_s, QAccessible::PageTab, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        QAccessibleInterface* f = face(c.object);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->text(QAccessible::Name), c.name);
        EXPECT_EQ(f->role(), c.role);
        EXPECT_EQ(f->state().disabled, c.disabled);
        EXPECT_EQ(f->childCount(), 0); // the label inside is not read separately
        ASSERT_NE(f->actionInterface(), nullptr);
        EXPECT_TRUE(f->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Turned off later: the state follows.
    item("plain")->setEnabled(false);
    EXPECT_TRUE(face("plain")->state().disabled);
}

TEST_F(ButtonAccessibleTest, PressingThroughTheAccessibilityInterfaceClicksAsAPersonWould)
{
    const QString press = QAccessibleActionInterface::pressAction();
    face("plain")->actionInterface()->doAction(press);
    EXPECT_EQ(count("clicks"), 1);
    face("off")->actionInterface()->doAction(press); // disabled: nothing
    // Still 1 from the "plain" press; a click on "off" would have made it 2.
    EXPECT_EQ(count("clicks"), 1);

    QAccessibleInterface* toggle = face("switch");
    toggle->actionInterface()->doAction(press);
    EXPECT_TRUE(item("switch")->property("checked").toBool());
    EXPECT_TRUE(toggle->state().checked);
    // Qt Quick Controls emits toggled() for a user's change, not when code sets `checked`, so the
    // count shows that the press took the interactive path.
    EXPECT_EQ(count("toggles"), 1);
    toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(item("switch")->property("checked").toBool());
    EXPECT_EQ(count("toggles"), 2);

    // A tab turns on and its neighbour off; pressing the tab that is on leaves it on.
    face("second")->actionInterface()->doAction(press);
    EXPECT_TRUE(item("second")->property("checked").toBool());
    EXPECT_FALSE(item("first")->property("checked").toBool());
    // An ordinary checkable button would turn off at this second press, as the switch did above.
    face("second")->actionInterface()->doAction(press);
    EXPECT_TRUE(item("second")->property("checked").toBool());
}

} // namespace
} // namespace larkspan::test
