// Helpers of the window tests: items found by object name, their texts, keys typed, and where a
// look of a window is saved.
#pragma once

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace larkspan::test {

// The window's item of that object name, among its QObject children.
inline QQuickItem* find(QQuickWindow* window, const char* name)
{
    return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

inline bool shows(QQuickWindow* window, const char* name)
{
    QQuickItem* item = find(window, name);
    return item && item->isVisible();
}

// Items made by a repeater, a loader or a list's delegates are no QObject children of the window:
// these walk the visual tree instead.
inline QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Whether an item of that name shows there; rows repeat their items, and any of them counts.
inline bool showsBelow(const QQuickItem* item, const QString& name)
{
    if (!item->isVisible())
        return false;
    if (item->objectName() == name)
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](const QQuickItem* child) { return showsBelow(child, name); });
}

inline bool showsBelow(QQuickWindow* window, const char* name)
{
    return showsBelow(window->contentItem(), QString::fromLatin1(name));
}

// The items under `root` whose object name is `name` and that show, in the window's order.
inline QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> out;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name && child->isVisible())
            out << child;
        out << itemsNamed(child, name);
    }
    return out;
}

// The control the window's one focus ring (KeyboardFocus) is drawn around, when it shows; null
// when no ring shows.
inline QQuickItem* ringedControl(QQuickWindow* window)
{
    QQuickItem* keys = findItem(window->contentItem(), QStringLiteral("keyboardFocus"));
    QQuickItem* ring = findItem(window->contentItem(), QStringLiteral("focusRing"));
    auto* target = keys ? keys->property("ringTarget").value<QQuickItem*>() : nullptr;
    if (!ring || !ring->isVisible() || !target)
        return nullptr;
    const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    const QRectF control = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    return drawn.contains(control.intersected(drawn)) && drawn.intersects(control) ? target : nullptr;
}

// The tab bar's button at `index` (null when there is none).
inline QQuickItem* tabAt(QQuickItem* bar, int index)
{
    QQuickItem* button = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, button), Q_ARG(int, index));
    return button;
}

// The index of the tab bar's button that is marked (checked), -1 when none; each button's check
// state is what the bar draws and what the accessibility tree reports as selected.
inline int markedTab(QQuickItem* bar)
{
    int marked = -1;
    const int count = bar->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* button = tabAt(bar, i);
        if (button && button->property("checked").toBool()) {
            EXPECT_EQ(marked, -1) << "two tabs marked";
            marked = i;
        }
    }
    return marked;
}

inline QString textOf(QQuickWindow* window, const char* name)
{
    QQuickItem* item = find(window, name);
    return item ? item->property("text").toString() : QString();
}

// Types `text` (ASCII) into the window's focused item, key by key.
inline void typeText(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// A look's file in the build folder; the pictures of one run carry the scale they were drawn at.
inline QString lookPath(const QString& prefix, const QString& name)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QStringLiteral(LARKSPAN_BINARY_DIR "/") + prefix + name
           + (ratio > 1.0 ? QStringLiteral("@%1x").arg(ratio) : QString()) + QStringLiteral(".png");
}

} // namespace larkspan::test
