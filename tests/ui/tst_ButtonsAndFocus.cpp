// What every window of the module does with the keys, on small windows of its own, offscreen:
// Return and Enter press the focused button (ButtonKeys), the keys never stay on a control that hid
// or went (FocusKeeper), one ring is drawn around the control with the keys (FocusRing) and that
// control is kept in sight in the areas that scroll it (FocusInSight).
#include "QuickItems.h"
#include "common/TestEnv.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace larkspan::test {
namespace {

class ButtonsAndFocusTest : public ::testing::Test {
protected:
    // A window made from `qml` (its imports included), shown and active.
    QQuickWindow* make(const QByteArray& qml)
    {
        QQmlComponent component(&windows.engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/Larkspan/ButtonsAndFocusTest.qml")));
        root.reset(component.create());
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        window->show();
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isActive(); }));
        return window;
    }
    QQuickItem* item(const char* name) const
    {
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        return window ? findItem(window->contentItem(), QString::fromLatin1(name)) : nullptr;
    }

    WindowManager windows;
    std::unique_ptr<QObject> root;
};

// Return and Enter (the keypad's) press a focused button of every kind once, as Space does; a key
// held down presses it once. Check boxes and switches leave Return to the form around them.
TEST_F(ButtonsAndFocusTest, ReturnAndEnterPressTheFocusedButtonAsSpaceDoes)
{
    QQuickWindow* window = make(R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 300; height: 400
    property int formReturns: 0
    Column {
        Keys.onReturnPressed: formReturns++
        Keys.onEnterPressed: formReturns++
        Button { objectName: "button"; property int presses: 0; text: "Save"; onClicked: presses++ }
        ToolButton { objectName: "tool"; property int presses: 0; text: "Settings"; onClicked: presses++ }
        RoundButton { objectName: "round"; property int presses: 0; text: "+"; onClicked: presses++ }
        AbstractButton { objectName: "plain"; property int presses: 0; width: 40; height: 20; onClicked: presses++ }
        TabBar {
            TabButton { text: "One" }
            TabButton { objectName: "tab"; property int presses: 0; text: "Two"; onClicked: presses++ }
        }
        CheckBox { objectName: "check"; text: "Check" }
        Switch { objectName: "switch"; text: "Switch" }
    }
}
)");
    ASSERT_NE(window, nullptr);
    for (const char* name : {"button", "tool", "round", "plain", "tab"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr);
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_EQ(button->property("presses").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(button->property("presses").toInt(), 2);
        // Held down: the press, repeats, one release.
        QTest::sendKeyEvent(QTest::Press, window, Qt::Key_Return, QString(), Qt::NoModifier);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(window, &repeat);
        }
        QTest::sendKeyEvent(QTest::Release, window, Qt::Key_Return, QString(), Qt::NoModifier);
        EXPECT_EQ(button->property("presses").toInt(), 3);
        EXPECT_TRUE(button->hasActiveFocus());
    }
    EXPECT_EQ(window->property("formReturns").toInt(), 0);

    for (const char* name : {"check", "switch"}) {
        SCOPED_TRACE(name);
        QQuickItem* choice = item(name);
        ASSERT_NE(choice, nullptr);
        choice->forceActiveFocus(Qt::TabFocusReason);
        const int before = window->property("formReturns").toInt();
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_FALSE(choice->property("checked").toBool());
        EXPECT_EQ(window->property("formReturns").toInt(), before + 1);
    }
}

// The keys left on a control that hides (or whose holder hides), or left on what held a control
// that went, are reported once the event loop comes round; not when the control's own code handed
// them on right away, not for a control that is only disabled, and not when they were moved to
// the holder on purpose.
TEST_F(ButtonsAndFocusTest, KeysLeftOnAControlThatHidOrWentAreReported)
{
    QQuickWindow* window = make(R"(
import QtQuick
import QtQuick.Controls
import Larkspan
Window {
    id: window
    width: 300; height: 400
    property var rows: ["a", "b"]
    property int stranded: 0
    FocusKeeper { window: window; onStranded: window.stranded++ }
    FocusScope {
        objectName: "scope"
        anchors.fill: parent
        Column {
            TextField { objectName: "field" }
            Column {
                objectName: "holder"
                Button { objectName: "inHolder"; text: "In" }
            }
            Repeater {
                model: window.rows
                Button { objectName: "row-" + modelData; text: modelData }
            }
            Button { objectName: "other"; text: "Other" }
        }
    }
}
)");
    ASSERT_NE(window, nullptr);
    const auto reports = [&] {
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return window->property("stranded").toInt();
    };
    const auto settle = [&] {
        QTest::qWait(20);
        window->setProperty("stranded", 0);
    };
    struct Case {
        const char* name;
        const char* focused;
        std::function<void()> act;
        int reported;
    };
    const QList<Case> cases = {
        {"hidden", "field", [&] { item("field")->setVisible(false); }, 1},
        {"its holder hidden", "inHolder", [&] { item("holder")->setVisible(false); }, 1},
        {"hidden, keys handed on at once", "field",
         [&] {
             item("field")->setVisible(false);
             item("other")->forceActiveFocus();
         },
         0},
        {"disabled", "field", [&] { item("field")->setEnabled(false); }, 0},
        {"gone", "row-b", [&] { window->setProperty("rows", QStringList{QStringLiteral("a")}); }, 1},
        {"moved to the holder on purpose", "other", [&] { item("other")->setFocus(false); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"field", "holder", "inHolder", "other"}) {
            item(name)->setVisible(true);
            item(name)->setEnabled(true);
        }
        window->setProperty("rows", QStringList{QStringLiteral("a"), QStringLiteral("b")});
        QTest::qWait(20);
        QQuickItem* focused = item(c.focused);
        ASSERT_NE(focused, nullptr);
        focused->forceActiveFocus();
        ASSERT_TRUE(focused->hasActiveFocus());
        settle();
        c.act();
        EXPECT_EQ(reports(), c.reported);
    }
}

// The one focus ring of a window goes around the control with the keys however it got them (Tab,
// handed over in code with no reason), but not around one a pointer's press gave them to, nor
// around a text field (its caret and border show them); it is cut to what shows of the control in
// an area that clips it, and goes when nothing of it shows.
TEST_F(ButtonsAndFocusTest, TheRingIsAroundTheControlWithTheKeys)
{
    QQuickWindow* window = make(R"(
import QtQuick
import QtQuick.Controls
import Larkspan
Window {
    id: window
    width: 300; height: 300
    KeyboardFocus { objectName: "keyboardFocus"; window: window }
    Column {
        Button { objectName: "first"; text: "First" }
        Button { objectName: "second"; text: "Second" }
        TextField { objectName: "field" }
        Flickable {
            objectName: "area"
            width: 200; height: 60
            clip: true
            contentHeight: 200
            Button { objectName: "inArea"; y: 40; text: "Half in sight" }
        }
    }
}
)");
    ASSERT_NE(window, nullptr);
    // The ring is placed as a frame is made: the control it is around once a frame was made and it
    // went there (or where it stayed, when it never did).
    const auto ringedAs = [&](QQuickItem* expected) {
        QSignalSpy placed(window, &QQuickWindow::afterAnimating);
        window->update();
        (void)placed.wait(5000);
        (void)QTest::qWaitFor([&] { return ringedControl(window) == expected; }, 5000);
        return ringedControl(window);
    };
    item("first")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringedAs(item("first")), item("first"));
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(item("second")->hasActiveFocus());
    EXPECT_EQ(ringedAs(item("second")), item("second"));
    item("first")->forceActiveFocus();
    EXPECT_EQ(ringedAs(item("first")), item("first"));
    item("field")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringedAs(nullptr), nullptr);
    QQuickItem* second = item("second");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint());
    ASSERT_TRUE(second->hasActiveFocus());
    EXPECT_EQ(ringedAs(nullptr), nullptr);
    // In an area that clips it: the ring goes around what shows. (The area follows the keys, so it
    // is scrolled away afterwards by hand.)
    QQuickItem* inArea = item("inArea");
    inArea->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringedAs(inArea), inArea);
    QQuickItem* area = item("area");
    area->setProperty("contentY", 100);
    EXPECT_EQ(ringedAs(nullptr), nullptr);
    area->setProperty("contentY", inArea->height() / 2 + 40);
    QQuickItem* ring = findItem(window->contentItem(), QStringLiteral("focusRing"));
    ASSERT_EQ(ringedAs(inArea), inArea);
    const QRectF shown = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    EXPECT_LE(drawn.top(), shown.top());
    EXPECT_LT(drawn.bottom(), shown.top() + inArea->height());
}

// What has the keys is scrolled into sight in every area that scrolls it, inner and outer: at once
// when it takes them, again when it grows or moves inside the area (a control given the keys as it
// is made, before its line has grown), with its line (`shownWithFocus`) when that fits; the user's
// own scrolling is left alone while nothing moves.
TEST_F(ButtonsAndFocusTest, WhatHasTheKeysIsScrolledIntoSight)
{
    QQuickWindow* window = make(R"(
import QtQuick
import QtQuick.Controls
import Larkspan
Window {
    id: window
    width: 300; height: 300
    KeyboardFocus { window: window }
    Flickable {
        objectName: "outer"
        width: 300; height: 200
        clip: true
        contentHeight: column.height
        Column {
            id: column
            width: 280
            Repeater { model: 6; Button { objectName: "outerButton" + index; height: 50; text: "Outer " + index } }
            Flickable {
                objectName: "inner"
                width: 280; height: 120
                clip: true
                contentHeight: innerColumn.height
                Column {
                    id: innerColumn
                    Repeater { model: 6; Button { objectName: "innerButton" + index; height: 50; text: "Inner " + index } }
                    Item {
                        objectName: "line"
                        readonly property bool shownWithFocus: true
                        width: 200
                        height: lineButton.height + question.height
                        Button { id: lineButton; objectName: "lineButton"; text: "Keep" }
                        Rectangle { id: question; objectName: "question"; y: lineButton.height; width: 200; height: 10 }
                    }
                }
            }
        }
    }
}
)");
    ASSERT_NE(window, nullptr);
    const auto sceneRect = [](const QQuickItem* it) {
        return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    };
    // The item lies whole inside the area, once the window has drawn a frame or two.
    const auto inSight = [&](const char* name, const char* areaName) {
        return QTest::qWaitFor(
            [&] { return sceneRect(item(areaName)).adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(item(name))); },
            2000);
    };
    // Outer only, then both: each area shows what its inner one shows.
    item("outerButton5")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(inSight("outerButton5", "outer"));
    item("innerButton4")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(inSight("innerButton4", "inner"));
    EXPECT_TRUE(inSight("innerButton4", "outer"));
    // The user scrolls away: left so while nothing moves.
    item("inner")->setProperty("contentY", 0);
    QTest::qWait(100);
    EXPECT_EQ(item("inner")->property("contentY").toReal(), 0);
    // The item grows (its line laid out late): shown again, with its line, which fits.
    item("lineButton")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(inSight("lineButton", "inner"));
    item("question")->setHeight(60);
    EXPECT_TRUE(inSight("question", "inner"))
        << "the line that grew under the control with the keys is not shown whole";
    EXPECT_TRUE(inSight("lineButton", "outer"));
    // A press of the pointer on a control half in sight gives it the keys where it is: the area
    // does not move it from under the press, and the click lands.
    QQuickItem* inner = item("inner");
    QQuickItem* half = item("innerButton1");
    inner->setProperty("contentY", 75);
    QTest::qWait(50);
    int clicks = 0;
    QObject::connect(half, SIGNAL(clicked()), half, SLOT(deleteLater()));
    QObject::connect(half, &QObject::destroyed, [&clicks] { ++clicks; });
    const QPoint at = half->mapToScene(QPointF(half->width() / 2, half->height() - 10)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(100);
    EXPECT_EQ(inner->property("contentY").toReal(), 75);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 1000)) << "the click on the half-shown control missed";
}

} // namespace
} // namespace larkspan::test
