#pragma once

// Works the windows of the QML module as a user would: finds a window's items by object name,
// reads their texts, types keys and clicks with the mouse. Shared by the tests of the dialogs.

#include "common/TestEnv.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace larkspan::test {

// The newest visible window of `windows`, waited for.
inline QQuickWindow* openWindow(WindowManager& windows)
{
    QQuickWindow* found = nullptr;
    waitUntil([&] {
        const QList<QQuickWindow*> all = windows.windows();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisible()) {
                found = *it;
                return true;
            }
        return false;
    });
    return found;
}

// A window that is shown, laid out and has the keyboard focus, so keys reach its focused item.
inline bool ready(QQuickWindow* window)
{
    if (!window)
        return false;
    window->requestActivate();
    return waitUntil([&] { return window->isExposed() && window->isActive() && window->activeFocusItem(); });
}

// Every item of the window, walking the visual tree (items made by repeaters and the rows of open
// lists included), parents before children.
inline QList<QQuickItem*> allItems(QQuickWindow* window)
{
    QList<QQuickItem*> items;
    if (!window)
        return items;
    items.append(window->contentItem());
    for (qsizetype i = 0; i < items.size(); ++i)
        items.append(items.at(i)->childItems());
    return items;
}

inline QQuickItem* findItem(QQuickWindow* window, const QString& name)
{
    for (QQuickItem* item : allItems(window))
        if (item->objectName() == name)
            return item;
    return nullptr;
}

inline QString textOf(QQuickWindow* window, const QString& name)
{
    QQuickItem* item = findItem(window, name);
    return item ? item->property("text").toString() : QString();
}

// The dialog's buttons, left to right.
inline QList<QQuickItem*> dialogButtons(QQuickWindow* window)
{
    QList<QQuickItem*> buttons;
    for (int i = 0;; ++i) {
        QQuickItem* button = findItem(window, QStringLiteral("button") + QString::number(i));
        if (!button)
            return buttons;
        buttons.append(button);
    }
}

inline QStringList dialogButtonTexts(QQuickWindow* window)
{
    QStringList texts;
    for (QQuickItem* button : dialogButtons(window))
        texts << button->property("text").toString();
    return texts;
}

inline QQuickItem* buttonNamed(QQuickWindow* window, const QString& text)
{
    for (QQuickItem* button : dialogButtons(window))
        if (button->property("text").toString() == text)
            return button;
    return nullptr;
}

inline void pressKey(QQuickWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window, key, modifiers);
}

// A left click in the middle of `item`.
inline void click(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitUntil([&] { return item->width() > 0 && item->isVisible(); }));
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre);
}

} // namespace larkspan::test
