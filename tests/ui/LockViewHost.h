#pragma once

// The lock screen hosted on its own, as the popover will host it: LockView.qml from the module,
// made in the shared engine with its controller, inside a plain window.

#include "QuickItems.h"
#include "ui/LockViewController.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <memory>

namespace larkspan::test {

struct LockViewHost {
    LockViewHost(WindowManager& windows, LockViewController& controller, int width = 360)
    {
        QQmlComponent component(&windows.engine(), QUrl(WindowManager::moduleUrl(QStringLiteral("LockView.qml"))));
        QObject* made =
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}});
        EXPECT_NE(made, nullptr) << component.errorString().toStdString();
        view.reset(qobject_cast<QQuickItem*>(made));
        if (!view)
            return;
        window.setTitle(QStringLiteral("Larkspan lock"));
        view->setParentItem(window.contentItem());
        view->setWidth(width);
        window.resize(width, int(view->implicitHeight()));
        view->setHeight(view->implicitHeight());
    }
    ~LockViewHost() { view.reset(); }

    QQuickItem* item(const char* name) const
    {
        return view ? view->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }

    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

} // namespace larkspan::test
