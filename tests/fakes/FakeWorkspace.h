/*
 * Hands back the front application, the clipboard's owner and the sizes as the test last set them.
 */
#pragma once

#include "platform/Workspace.h"

namespace larkspan::test {

// The application in front and the clipboard's owner are whatever the test sets.
class FakeWorkspace : public Workspace {
public:
    std::optional<RunningApp> frontmostApplication() const override { return front; }
    std::optional<RunningApp> clipboardOwner() const override { return owner; }
    QList<QSize> screenSizes() const override { return screens; }
    WindowSizes shownWindowSizes() const override
    {
        // The callable holds its own copy of the list, so one already handed out does not see
        // later changes to `windows`.
        return [windows = windows] { return windows; };
    }

    void setFront(const QString& bundleID, const QString& name)
    {
        RunningApp app;
        app.pid = 4242;
        app.bundleID = bundleID;
        app.name = name;
        front = app;
    }

    void setOwner(const QString& bundleID, const QString& name)
    {
        RunningApp app;
        // Differs from the 4242 of setFront(), so owner and front stay distinct by pid even under
        // the same name.
        app.pid = 4343;
        app.bundleID = bundleID;
        app.name = name;
        owner = app;
    }

    std::optional<RunningApp> front;
    std::optional<RunningApp> owner;
    QList<QSize> screens;
    QList<QSize> windows;
};

} // namespace larkspan::test
